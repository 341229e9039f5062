#include "archive_viewer/profiles.h"

#include "archive_viewer/listing_fields.h"
#include "archive_viewer/messages.h"
#include "console/strings.h"

namespace {

constexpr std::array<std::string_view, kindCount + 1> builtInExtensions = {
    "", ".zip", ".lzh", ".arj", ".pak"};

ArchiverProfile profile(ArchiveKind kind, const char* maintainer,
                        const char* extractor, const char* listSwitch,
                        const char* extractSwitch, const char* deleteSwitch,
                        const char* updateSwitch, const char* separator,
                        const char* suffix) {
  ArchiverProfile p;
  p.extension = builtInExtension(kind);
  p.maintainer = maintainer;
  p.extractor = extractor;
  p.listSwitch = listSwitch;
  p.extractSwitch = extractSwitch;
  p.deleteSwitch = deleteSwitch;
  p.updateSwitch = updateSwitch;
  p.targetSeparator = separator;
  p.extractSuffix = suffix;
  const ListingRuler ruler = listingRulerOf(kind);
  p.listingMarker = ruler.marker;
  p.markerColumn = ruler.column;
  p.markerLength = static_cast<int>(p.listingMarker.size());
  return p;
}

}  // namespace

std::array<ArchiverProfile, kindCount + 1> builtInProfiles() {
  std::array<ArchiverProfile, kindCount + 1> table;
  table[kindZip] = profile(kindZip, "PKZIP.EXE", "PKUNZIP.EXE", " -vbn ",
                           " -o ", " -d ", " -u ", " ", "");
  table[kindLzh] = profile(kindLzh, "LHA.EXE", "LHA.EXE", " l ", " e ", " d ",
                           " u ", "\\ ", "");
  table[kindArj] = profile(kindArj, "ARJ.EXE", "ARJ.EXE", " l ", " e ", " d ",
                           " u ", "\\ ", "");
  table[kindPak] = profile(kindPak, "PAK.EXE", "PAK.EXE", " l ", " e ", " d ",
                           " u ", "\\", " /WA");
  return table;
}

std::string extensionOf(std::string_view path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  if (path.find('/', dot) != std::string_view::npos) return {};
  return std::string(path.substr(dot + 1, 3));
}

ArchiveKind kindOf(AkyState& state, std::string_view path) {
  state.currentExtension = "." + extensionOf(lowerCase(path));
  ArchiveKind kind = 0;
  for (int k = 1; k <= kindCount; ++k)
    if (state.profiles[k].extension == state.currentExtension) kind = k;
  if (kind != 0) return kind;
  if (state.currentExtension == ".exe") return kindZip;
  fatalError(state, FatalError::unknownExtension);
}

std::string kindExtension(const AkyState& state, ArchiveKind kind) {
  if (kind < 1 || kind > kindCount) return "";
  const std::string& ext = state.profiles[static_cast<size_t>(kind)].extension;
  return ext.empty() ? std::string(builtInExtension(kind)) : ext;
}

std::string_view builtInExtension(ArchiveKind kind) {
  if (kind < 1 || kind > kindCount) return "";
  return builtInExtensions[static_cast<std::size_t>(kind)];
}
