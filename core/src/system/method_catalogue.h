#pragma once

#include <optional>

#include "system/request.h"

namespace corvane::core {

// The methods every core offers a client, with the request fields each one reads. With
// CORVANE_CORE_CATALOGUE_ONLY=1 in the environment the library answers only these and drops every
// other field, as a core that knows nothing more would, so that the client can be run against one.
bool catalogueOnly();

// `request` as such a core reads it: the body of a method that takes none emptied, the fields the
// method does not take removed from an object body. Nothing when the method is not in the catalogue.
std::optional<Request> asCatalogueRequest(const Request& request);

}  // namespace corvane::core
