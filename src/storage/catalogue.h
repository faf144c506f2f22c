// The catalogue as pages read it: every project and every collection, held as one
// immutable value that any number of readers share until the database changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "project/model.h"

namespace orvane::storage {

struct Catalogue {
  std::vector<project::Project> projects;        // as ListProjects gives them
  std::vector<project::Collection> collections;  // as ListCollections gives them
};

}  // namespace orvane::storage
