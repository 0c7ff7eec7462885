/*
 * Turns the views that splitSemanticVersion finds into an owning SemanticVersion, copying the
 * pre-release and build text so the result outlives the input.
 */
#include "app/semver.h"

namespace tolvany::app {

std::optional<SemanticVersion> parseSemanticVersion(std::string_view text) {
  const std::optional<detail::SemanticVersionParts> parts = detail::splitSemanticVersion(text);
  if (!parts) return std::nullopt;
  return SemanticVersion{parts->major, parts->minor, parts->patch, std::string(parts->preRelease),
                         std::string(parts->buildMetadata)};
}

}  // namespace tolvany::app
