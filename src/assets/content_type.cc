/*
 * Chooses the Content-Type for a stored file from its leading bytes and its name. sniffContentType
 * tries the HTML patterns first, then an XML declaration after leading whitespace, then a "#!"
 * line, then the ordered binary signature table. contentTypeForName maps the text after the last
 * dot through a small table and falls back to text/html. contentTypeFor prefers the sniffed type,
 * except for ".svg" names and a sniffed "text/plain", where the name decides. The tables are
 * constexpr and no function keeps state between calls.
 */
#include "assets/content_type.h"

#include <array>

namespace tolvany::assets::detail {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool isHtmlWhitespace(std::uint8_t byte) {
  // The five whitespace bytes are tab, line feed, form feed, carriage return and space.
  return byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D || byte == 0x20;
}

Bytes skipWhitespace(Bytes bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && isHtmlWhitespace(bytes[i])) ++i;
  // Empty or all-whitespace input gives an empty span, which no pattern matches.
  return bytes.subspan(i);
}

std::uint8_t asciiUpper(std::uint8_t byte) {
  // Only ASCII letters change, so an upper-case pattern matches any mix of cases; for example
  // "<hTmL " matches "<HTML".
  return (byte >= 'a' && byte <= 'z') ? static_cast<std::uint8_t>(byte - 'a' + 'A') : byte;
}

// The 17 HTML patterns of the WHATWG MIME Sniffing Standard, upper case.
// clang-format off
constexpr std::array<std::string_view, 17> kHtmlPatterns = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
    "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
// clang-format on

bool looksLikeHtml(Bytes bytes) {
  const Bytes rest = skipWhitespace(bytes);
  for (std::string_view pattern : kHtmlPatterns) {
    // The pattern must be followed by a tag-terminating byte: a space or ">".
    if (rest.size() <= pattern.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < pattern.size() && same; ++i) {
      same = asciiUpper(rest[i]) == static_cast<std::uint8_t>(pattern[i]);
    }
    // This index is in range because the size check above ensures rest is longer than the pattern.
    const std::uint8_t after = rest[pattern.size()];
    // The terminator check keeps "<BR>" from matching "<B", since 'R' follows; "<BR" then matches
    // on its own turn.
    if (same && (after == 0x20 || after == 0x3E)) return true;
  }
  return false;
}

// A fixed byte pattern at an offset; '?' in the mask means "any byte", '.' an exact match.
struct Signature {
  std::string_view pattern;
  std::string_view type;
  std::size_t offset = 0;
  // A non-empty mask must be as long as the pattern, because matches reads mask[i] for every
  // pattern index; the WEBP mask is 14 characters for a 14-byte pattern.
  std::string_view mask = {};  // empty: every byte must match
};

bool matches(Bytes bytes, const Signature& signature) {
  const std::size_t size = signature.pattern.size();
  // Input too short for the offset plus the pattern never matches. With "ustar" at offset 257, a
  // tar file needs at least 262 bytes.
  if (bytes.size() < signature.offset + size) return false;
  for (std::size_t i = 0; i < size; ++i) {
    // Positions marked '?' skip the comparison; this is how the four RIFF or FORM size bytes are
    // ignored.
    if (!signature.mask.empty() && signature.mask[i] == '?') continue;
    if (bytes[signature.offset + i] != static_cast<std::uint8_t>(signature.pattern[i])) {
      return false;
    }
  }
  return true;
}

using namespace std::string_view_literals;

// Ordered: the first match wins. None of them can match a file that starts with "<".
constexpr std::array kSignatures = {
    // Documents.
    Signature{"%PDF-"sv, "application/pdf"sv},
    Signature{"%!PS-Adobe-"sv, "application/postscript"sv},
    Signature{"{\\rtf"sv, "application/rtf"sv},
    Signature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "application/x-ole-storage"sv},
    // Images.
    Signature{"\x89PNG\r\n\x1A\n"sv, "image/png"sv},
    Signature{"\xFF\xD8\xFF"sv, "image/jpeg"sv},
    Signature{"GIF87a"sv, "image/gif"sv},
    Signature{"GIF89a"sv, "image/gif"sv},
    Signature{"RIFF\0\0\0\0WEBPVP"sv, "image/webp"sv, 0, "....????......"sv},
    Signature{"\0\0\1\0"sv, "image/vnd.microsoft.icon"sv},
    Signature{"II*\0"sv, "image/tiff"sv},
    Signature{"MM\0*"sv, "image/tiff"sv},
    Signature{"ftypavif"sv, "image/avif"sv, 4},
    Signature{"BM"sv, "image/bmp"sv},
    // Audio and video.
    Signature{"ftypM4A "sv, "audio/mp4"sv, 4},
    Signature{"ftyp"sv, "video/mp4"sv, 4},
    Signature{"\x1A\x45\xDF\xA3"sv, "video/webm"sv},
    Signature{"OggS\0"sv, "application/ogg"sv},
    Signature{"ID3"sv, "audio/mpeg"sv},
    Signature{"fLaC"sv, "audio/flac"sv},
    Signature{"RIFF\0\0\0\0WAVE"sv, "audio/wav"sv, 0, "....????...."sv},
    Signature{"RIFF\0\0\0\0AVI "sv, "video/x-msvideo"sv, 0, "....????...."sv},
    Signature{"FORM\0\0\0\0AIFF"sv, "audio/aiff"sv, 0, "....????...."sv},
    Signature{"MThd\0\0\0\6"sv, "audio/midi"sv},
    // Fonts.
    Signature{"wOFF"sv, "font/woff"sv},
    Signature{"wOF2"sv, "font/woff2"sv},
    Signature{"\0\1\0\0"sv, "font/ttf"sv},
    Signature{"OTTO"sv, "font/otf"sv},
    Signature{"ttcf"sv, "font/collection"sv},
    // Archives and compressed data.
    Signature{"PK\3\4"sv, "application/zip"sv},
    Signature{"PK\5\6"sv, "application/zip"sv},
    Signature{"\x1F\x8B\x08"sv, "application/gzip"sv},
    Signature{"Rar!\x1A\x07"sv, "application/vnd.rar"sv},
    Signature{"7z\xBC\xAF\x27\x1C"sv, "application/x-7z-compressed"sv},
    Signature{"BZh"sv, "application/x-bzip2"sv},
    Signature{"\xFD"
              "7zXZ\0"sv,
              "application/x-xz"sv},
    Signature{"\x28\xB5\x2F\xFD"sv, "application/zstd"sv},
    Signature{"ustar"sv, "application/x-tar"sv, 257},
    // Executables.
    Signature{"\x7F"
              "ELF"sv,
              "application/x-elf"sv},
    Signature{"MZ"sv, "application/vnd.microsoft.portable-executable"sv},
    Signature{"\xFE\xED\xFA\xCE"sv, "application/x-mach-binary"sv},
    Signature{"\xFE\xED\xFA\xCF"sv, "application/x-mach-binary"sv},
    Signature{"\xCE\xFA\xED\xFE"sv, "application/x-mach-binary"sv},
    Signature{"\xCF\xFA\xED\xFE"sv, "application/x-mach-binary"sv},
    Signature{"\0asm"sv, "application/wasm"sv},
};

// lastPart is compared exactly and is case sensitive: "JS" finds no entry.
struct NameType {
  std::string_view lastPart;
  std::string_view type;
};

constexpr std::array kNameTypes = {
    NameType{"js", "text/javascript"},
    NameType{"mjs", "text/javascript"},
    NameType{"css", "text/css"},
    NameType{"less", "text/css"},
    NameType{"sass", "text/css"},
    NameType{"styl", "text/css"},
    NameType{"csv", "text/csv"},
    NameType{"html", "text/html"},
    NameType{"ico", "image/vnd.microsoft.icon"},
    NameType{"json", "application/json"},
    NameType{"jsonld", "application/ld+json"},
    NameType{"mp4", "video/mp4"},
    NameType{"rtf", "application/rtf"},
    NameType{"svg", "image/svg+xml"},
    NameType{"txt", "text/plain"},
    NameType{"bin", "application/octet-stream"},
};

}  // namespace

std::optional<std::string_view> sniffContentType(Bytes bytes) {
  // HTML is tested first, so whitespace-led HTML wins over every other check.
  if (looksLikeHtml(bytes)) return "text/html";
  const Bytes text = skipWhitespace(bytes);
  // The XML declaration may follow whitespace, as HTML may. The "#!" line and the binary
  // signatures are matched at byte 0 of the untrimmed bytes.
  if (matches(text, Signature{"<?xml"sv, {}})) return "text/xml";
  if (matches(bytes, Signature{"#!"sv, {}})) return "text/x-shellscript";
  // The first match wins. So "ftypM4A " and "ftypavif" at offset 4 must come before the bare
  // "ftyp" entry, or they would be served as video/mp4.
  for (const Signature& signature : kSignatures) {
    if (matches(bytes, signature)) return signature.type;
  }
  // Ordinary text such as "let a;" matches nothing and gives none.
  return std::nullopt;
}

std::string_view contentTypeForName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // "app.min.js" gives "js", and a name with no dot is used whole. "file." gives an empty part,
  // which is not in the table.
  const std::string_view lastPart = dot == std::string_view::npos ? name : name.substr(dot + 1);
  for (const NameType& entry : kNameTypes) {
    if (entry.lastPart == lastPart) return entry.type;
  }
  // Any name not in the table, including an empty last part, is served as text/html.
  return "text/html";
}

std::string_view contentTypeFor(Bytes bytes, std::string_view name) {
  // SVG names skip sniffing. Otherwise an SVG file that starts with "<?xml" would be served as
  // text/xml.
  if (!name.ends_with(".svg")) {
    const std::optional<std::string_view> sniffed = sniffContentType(bytes);
    // When nothing is sniffed, the name decides. For example, "/a.js" holding "let a;" gets
    // text/javascript from the table.
    if (sniffed && *sniffed != "text/plain") return *sniffed;
  }
  return contentTypeForName(name);
}

}  // namespace tolvany::assets::detail
