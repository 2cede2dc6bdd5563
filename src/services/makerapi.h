#pragma once

#include <QString>

// The maker's web API, shared by the remote documents and the maker's AI endpoint.
namespace MakerApi {

// The deployment's API base (https, no trailing slash), or TOBRIX_API_BASE when it is set.
QString base();

} // namespace MakerApi
