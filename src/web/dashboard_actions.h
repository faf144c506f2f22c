// The state-changing requests behind the dashboard's forms: rescan, favourite, state,
// project information, and the management of collections ("Projektmappe"). Each is
// a POST whose form the route table has already parsed and checked; each answers with
// a 303 redirect carrying its outcome as a flash message.
#pragma once

#include "web/page.h"

namespace orvane::web::internal {

PageResult handleRescan(const ServerContext& server, PageRequest& request);
PageResult handleFavorite(const ServerContext& server, PageRequest& request);
PageResult handleState(const ServerContext& server, PageRequest& request);
PageResult handleProjectMetadata(const ServerContext& server, PageRequest& request);
PageResult handleCreateCollection(const ServerContext& server, PageRequest& request);
PageResult handleDeleteCollection(const ServerContext& server, PageRequest& request);
PageResult handleAssignCollection(const ServerContext& server, PageRequest& request);
PageResult handleUpdateCollection(const ServerContext& server, PageRequest& request);
PageResult handleMoveCollection(const ServerContext& server, PageRequest& request);

}  // namespace orvane::web::internal
