/*
 * Builds an asset's URL, dropping leading slashes so that "/a.js" and "a.js" give the same one.
 */
#include "nimbra/fw/context.hpp"

namespace nimbra::fw {

std::string asset_url(const std::string& relative) {
  std::string r = relative;
  while (!r.empty() && r[0] == '/') r.erase(0, 1);
  return std::string(kAssetOrigin) + "/" + r;
}

}  // namespace nimbra::fw
