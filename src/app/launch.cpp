// Opening a project with a launcher action.
#include "app/service.h"

namespace orvane::app {

Status Service::Launch(const Context& ctx, std::string_view id, std::string_view action) const {
  project::Project p = TRY(mustGet(ctx, id));
  TRY(launcher_.Open(action, p.Path));
  // Stamped only after a successful start; without a store this records nothing.
  return store_.TouchProjectOpened(ctx, p.ID);
}

}  // namespace orvane::app
