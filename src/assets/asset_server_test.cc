/*
 * Tests answerRequest and the detail helpers it is built from, using TestTable to build a fresh
 * Assets table per test from plain fixture files or from raw stored bytes. A parameterised address
 * table checks that each request gets status 200, exactly two headers (Content-Type and
 * Access-Control-Allow-Origin) and the body of the expected fixture file. Further tests cover a
 * corrupt stored stream, a page that itself fails to decode, two threads decoding at once, and
 * thousands of random address strings. Parameterised tables then pin down percentDecodeUtf8,
 * lookupKey and sniffContentType on their own.
 */
#include "assets/asset_server.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "assets/content_type.h"
#include "assets/test_table.h"

namespace tolvany::assets {
namespace {

using testing::bytesOf;
using testing::TestTable;
using testing::textOf;

// Held as a std::string so that test addresses can be built with +.
const std::string kOrigin(kPageOrigin);

// The fixture files: key → plain content.
const std::map<std::string, std::string>& fixtureFiles() {
  // Allocated once and never freed, so the map stays valid for every test. The PNG literal passes
  // its length, 16, because it holds NUL bytes. "/tricky.js" starts with whitespace and then an
  // HTML tag, so it is sniffed as HTML. The café key holds the UTF-8 bytes of "é".
  static const auto* files = new std::map<std::string, std::string>{
      {"/index.html", "<!doctype html>\n<html lang=\"en\"><title>Test</title><div id=\"root\">"},
      {"/about.html", "<!DOCTYPE html><title>About</title>"},
      {"/docs/index.html", "<html><body>Docs</body></html>"},
      {"/assets/app.js", "console.log('app');\n"},
      {"/assets/site.css", "body { margin: 0; }\n"},
      {"/img/icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"},
      {"/img/logo.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)},
      {"/fonts/ui.woff2", "wOF2\0\1\0\0"},
      {"/data/feed.xml", "\n<?xml version=\"1.0\"?><feed/>"},
      {"/data.json", "{\"a\": 1}"},
      {"/tools/run.sh", "#!/bin/sh\necho hi\n"},
      {"/notes.txt", "plain words"},
      {"/caf\xC3\xA9.txt", "menu"},
      {"/tricky.js", " \n<DIV>not a script</DIV>"},
  };
  return *files;
}

// Builds a new table on each call, so no test shares a table with another.
TestTable fixtureTable() {
  TestTable table;
  for (const auto& [key, content] : fixtureFiles()) table.addFile(key, content);
  return table;
}

// Returns the value of the first header whose name matches exactly, with case significant, or
// none. The result is compared against a string, so a missing header fails the check instead of
// passing as empty.
std::optional<std::string> header(const AssetAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// One case of the address table.
struct Row {
  std::string name;     // the behaviour, as the test's name
  std::string address;  // a path is taken as relative to the page origin
  std::string type;     // expected Content-Type
  std::string file;     // key of the fixture file expected as the body
};

// Failure messages show only the address; the name already labels the test.
void PrintTo(const Row& row, std::ostream* os) { *os << ::testing::PrintToString(row.address); }

class AnswerRequest : public ::testing::TestWithParam<Row> {};

// The exact count of two headers also rules out any header the table does not expect.
TEST_P(AnswerRequest, ServesTheExpectedFileAndType) {
  const Row& row = GetParam();
  const TestTable table = fixtureTable();
  // Addresses that start with "/" are put after the origin. Full addresses, and text that is no
  // address at all, are used as they stand.
  const std::string address = row.address.starts_with("/") ? kOrigin + row.address : row.address;
  const AssetAnswer answer = answerRequest(table.assets(), address);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(header(answer, "Content-Type"), row.type);
  EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), "http://tolvany.localhost");
  EXPECT_EQ(answer.headers.size(), 2u);
  EXPECT_EQ(textOf(answer.body), fixtureFiles().at(row.file));
}

// Worked cases: "/docs/" loses its trailing slash and leading "/" to become "docs", and is served
// from "/docs/index.html". "/assets%2Fsite.css" decodes to the key "/assets/site.css".
// "/img/../assets/app.js" keeps its ".." in the key, finds nothing, and gets the page.
// "/caf%E9.txt" decodes to a name that holds U+FFFD, which matches no key. The rows also fix which
// type wins: sniffed HTML beats a ".js" name, but an ".svg" name beats the page's HTML body.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AnswerRequest,
    ::testing::Values(
        Row{"Root", "/", "text/html", "/index.html"},
        Row{"OriginAlone", "http://tolvany.localhost", "text/html", "/index.html"},
        Row{"Page", "/index.html", "text/html", "/index.html"},
        Row{"QueryAndFragmentIgnored", "/assets/app.js?v=3#top", "text/javascript",
            "/assets/app.js"},
        Row{"FragmentBeforeQuestionMark", "/assets/app.js#a?b", "text/javascript",
            "/assets/app.js"},
        Row{"StyleSheet", "/assets/site.css", "text/css", "/assets/site.css"},
        Row{"HtmlFallbackForPage", "/index", "text/html", "/index.html"},
        Row{"HtmlFallback", "/about", "text/html", "/about.html"},
        Row{"IndexFallback", "/docs", "text/html", "/docs/index.html"},
        Row{"IndexFallbackWithSlash", "/docs/", "text/html", "/docs/index.html"},
        Row{"UnknownWithoutExtension", "/settings/profile", "text/html", "/index.html"},
        Row{"UnknownScriptIsThePageAsHtml", "/missing.js", "text/html", "/index.html"},
        Row{"UnknownStyleSheetIsThePageAsHtml", "/missing.css", "text/html", "/index.html"},
        Row{"UnknownSvgTypedByName", "/missing.svg", "image/svg+xml", "/index.html"},
        Row{"SvgNotSniffed", "/img/icon.svg", "image/svg+xml", "/img/icon.svg"},
        Row{"FolderWithoutSlash", "/assets", "text/html", "/index.html"},
        Row{"FolderWithSlash", "/assets/", "text/html", "/index.html"},
        Row{"PercentEncodedCharacter", "/assets/site%2Ecss", "text/css", "/assets/site.css"},
        Row{"PercentEncodedSeparator", "/assets%2Fsite.css", "text/css", "/assets/site.css"},
        Row{"BackslashSeparator", "/assets\\site.css", "text/css", "/assets/site.css"},
        Row{"DoubledSeparator", "/assets//site.css", "text/css", "/assets/site.css"},
        Row{"DotSegments", "//./assets/./site.css", "text/css", "/assets/site.css"},
        Row{"DotDotNotResolved", "/img/../assets/app.js", "text/html", "/index.html"},
        Row{"CaseMatters", "/ASSETS/app.js", "text/html", "/index.html"},
        Row{"Utf8Name", "/caf%C3%A9.txt", "text/plain", "/caf\xC3\xA9.txt"},
        Row{"Utf8NameLowerCaseHex", "/caf%c3%a9.txt?x", "text/plain", "/caf\xC3\xA9.txt"},
        Row{"InvalidUtf8IsReplaced", "/caf%E9.txt", "text/html", "/index.html"},
        Row{"PngSniffed", "/img/logo.png", "image/png", "/img/logo.png"},
        Row{"FontSniffed", "/fonts/ui.woff2", "font/woff2", "/fonts/ui.woff2"},
        Row{"XmlSniffed", "/data/feed.xml", "text/xml", "/data/feed.xml"},
        Row{"ShellScriptSniffed", "/tools/run.sh", "text/x-shellscript", "/tools/run.sh"},
        Row{"HtmlContentWinsOverName", "/tricky.js", "text/html", "/tricky.js"},
        Row{"JsonByName", "/data.json", "application/json", "/data.json"},
        Row{"TextByName", "/notes.txt", "text/plain", "/notes.txt"},
        Row{"OtherOriginHasEmptyPath", "https://example.com/assets/app.js", "text/html",
            "/index.html"},
        Row{"NotAnAddress", "assets/app.js", "text/html", "/index.html"}),
    [](const auto& info) { return info.param.name; });

// A stored stream that fails to decode is answered like a missing file: the page, typed text/html,
// with status 200.
TEST(AnswerRequest, FallsBackToThePageWhenAStoredStreamIsCorrupt) {
  std::vector<std::uint8_t> broken = testing::compress(bytesOf("console.log('app');"));
  // Dropping the last byte makes the stream end early.
  broken.resize(broken.size() - 1);
  TestTable table;
  table.addFile("/index.html", "<html>page</html>").addStored("/assets/app.js", broken);
  const AssetAnswer answer = answerRequest(table.assets(), kOrigin + "/assets/app.js");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(header(answer, "Content-Type"), "text/html");
  EXPECT_EQ(textOf(answer.body), "<html>page</html>");
}

// With no usable page to fall back on, the answer is a 500 with a plain-text message naming the
// requested name. Other files are still served.
TEST(AnswerRequest, Gives500WhenThePageItselfDoesNotDecode) {
  TestTable table;
  table.addStored("/index.html", bytesOf("not brotli")).addFile("/assets/app.js", "let a;");
  const StoredAssets assets = table.assets();

  // The query is cut, the trailing "/" removed, "%20" decoded and the leading "/" dropped, which
  // gives "settings/a b".
  const AssetAnswer missing = answerRequest(assets, kOrigin + "/settings/a%20b/?tab=1");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(textOf(missing.body), "asset not found: settings/a b");
  EXPECT_EQ(header(missing, "Content-Type"), "text/plain");
  EXPECT_EQ(header(missing, "Access-Control-Allow-Origin"), "http://tolvany.localhost");
  EXPECT_EQ(missing.headers.size(), 2u);

  // The root asks for the name "index.html", so the message names it.
  EXPECT_EQ(textOf(answerRequest(assets, kOrigin + "/").body), "asset not found: index.html");
  EXPECT_EQ(answerRequest(assets, kOrigin + "/assets/app.js").status, 200);
}

// Two threads answer the same request at once. Each must get the full plain bundle in a buffer of
// its own.
TEST(AnswerRequest, DecodesEveryRequestIndependently) {
  std::string bundle;
  // Builds 20,000 lines of script, a bundle far larger than the small fixtures.
  for (int i = 0; i < 20'000; ++i) bundle += "export const n" + std::to_string(i) + " = 1;\n";
  TestTable table;
  table.addFile("/index.html", "<html></html>").addFile("/assets/index-x.js", bundle);
  const StoredAssets assets = table.assets();

  AssetAnswer first;
  AssetAnswer second;
  std::thread a([&] { first = answerRequest(assets, kOrigin + "/assets/index-x.js"); });
  std::thread b([&] { second = answerRequest(assets, kOrigin + "/assets/index-x.js"); });
  a.join();
  b.join();
  EXPECT_EQ(first.body, bytesOf(bundle));
  EXPECT_EQ(second.body, first.body);
  EXPECT_NE(first.body.data(), second.body.data());
}

// The fixed seed makes every failing address reproducible, and the address is streamed with each
// assertion.
TEST(AnswerRequest, AnswersAnyAddressTextWithAStoredFile) {
  // Addresses assembled from awkward pieces, with a fixed seed: every one gets a stored file.
  const std::vector<std::string> pieces = {"http://tolvany.localhost",
                                           "/",
                                           "\\",
                                           "%",
                                           "%2",
                                           "%2F",
                                           "%5C",
                                           "%00",
                                           "%C3",
                                           "%A9",
                                           "%ED%A0%80",
                                           "%F4%90%80%80",
                                           "..",
                                           ".",
                                           "?",
                                           "#",
                                           "index",
                                           ".html",
                                           "assets",
                                           "app.js",
                                           "\xFF",
                                           "\xC3",
                                           std::string(1, '\0'),
                                           "é",
                                           ".svg",
                                           "%%",
                                           "%zz",
                                           "http://",
                                           ":",
                                           "@",
                                           " ",
                                           "~"};
  const TestTable table = fixtureTable();
  const StoredAssets assets = table.assets();
  std::mt19937 random(99);
  for (int round = 0; round < 5000; ++round) {
    std::string address;
    // Anywhere from 0 to 11 pieces are joined, so the empty address is tested as well.
    const std::size_t count = random() % 12;
    for (std::size_t i = 0; i < count; ++i) {
      address += pieces[random() % pieces.size()];
    }
    const AssetAnswer answer = answerRequest(assets, address);
    ASSERT_EQ(answer.status, 200) << address;
    ASSERT_TRUE(header(answer, "Content-Type")) << address;
    bool stored = false;
    for (const auto& [key, content] : fixtureFiles())
      stored = stored || textOf(answer.body) == content;
    ASSERT_TRUE(stored) << address;
  }
}

struct DecodeRow {
  std::string input;
  std::string expected;
};

void PrintTo(const DecodeRow& row, std::ostream* os) { *os << ::testing::PrintToString(row.input); }

class PercentDecodeUtf8 : public ::testing::TestWithParam<DecodeRow> {};

// Checks percentDecodeUtf8 alone, without a request around it.
TEST_P(PercentDecodeUtf8, DecodesAndReplacesInvalidSequences) {
  EXPECT_EQ(detail::percentDecodeUtf8(GetParam().input), GetParam().expected);
}

// The UTF-8 bytes of U+FFFD, the replacement character.
const std::string kFffd = "\xEF\xBF\xBD";

// Malformed escapes ("%", "%4", "%zz") stay as they are. "%2541" is decoded only once, to "%41".
// An overlong form gives two replacements, a surrogate three, and a code point above U+10FFFF
// four. Raw bytes that were never escaped are checked too, and a NUL passes through.
INSTANTIATE_TEST_SUITE_P(
    Texts, PercentDecodeUtf8,
    ::testing::Values(DecodeRow{"a%20b", "a b"}, DecodeRow{"%41%62", "Ab"}, DecodeRow{"%", "%"},
                      DecodeRow{"100%", "100%"}, DecodeRow{"%4", "%4"},
                      DecodeRow{"%zz%4G", "%zz%4G"}, DecodeRow{"%2541", "%41"},
                      DecodeRow{"%C3%A9", "\xC3\xA9"},
                      DecodeRow{"%F0%9F%98%80", "\xF0\x9F\x98\x80"}, DecodeRow{"%C3", kFffd},
                      DecodeRow{"%C3(", kFffd + "("}, DecodeRow{"%E2%82", kFffd},
                      DecodeRow{"%E2%82x", kFffd + "x"}, DecodeRow{"%C0%AF", kFffd + kFffd},
                      DecodeRow{"%ED%A0%80", kFffd + kFffd + kFffd},
                      DecodeRow{"%F4%90%80%80", kFffd + kFffd + kFffd + kFffd},
                      DecodeRow{"%FF", kFffd},
                      DecodeRow{"\xFF"
                                "a",
                                kFffd + "a"},
                      DecodeRow{std::string("a\0b", 3), std::string("a\0b", 3)}));

struct KeyRow {
  std::string name;
  std::string key;
};

void PrintTo(const KeyRow& row, std::ostream* os) { *os << ::testing::PrintToString(row.name); }

class LookupKey : public ::testing::TestWithParam<KeyRow> {};

// Checks lookupKey alone, on names that have already been decoded.
TEST_P(LookupKey, JoinsSegments) { EXPECT_EQ(detail::lookupKey(GetParam().name), GetParam().key); }

// Both "\" and "/" separate segments. The empty name and a name made only of separators and "."
// both give "/", while ".." segments stay in the key.
INSTANTIATE_TEST_SUITE_P(Names, LookupKey,
                         ::testing::Values(KeyRow{"a/b", "/a/b"}, KeyRow{"a\\b", "/a/b"},
                                           KeyRow{"a//b/", "/a/b"}, KeyRow{"./a/./b", "/a/b"},
                                           KeyRow{"a/../b", "/a/../b"}, KeyRow{"..\\x", "/../x"},
                                           KeyRow{"", "/"}, KeyRow{"/\\.", "/"}));

// A type of none means that no signature is expected to match.
struct SniffRow {
  std::string bytes;
  std::optional<std::string> type;
};

// Only the first 24 bytes are printed, so the 262-byte tar row stays readable.
void PrintTo(const SniffRow& row, std::ostream* os) {
  *os << ::testing::PrintToString(row.bytes.substr(0, 24));
}

class SniffContentType : public ::testing::TestWithParam<SniffRow> {};

// The sniffed value is turned into std::optional<std::string> so that it can be compared with the
// row's expected type.
TEST_P(SniffContentType, RecognisesSignatures) {
  const auto sniffed = detail::sniffContentType(bytesOf(GetParam().bytes));
  EXPECT_EQ(sniffed ? std::optional<std::string>(*sniffed) : std::nullopt, GetParam().type)
      << GetParam().bytes;
}

// Leading whitespace is allowed only for space, tab, CR, LF and form feed, so "\v<html>" does not
// match. A tag name must end at ">" or a space, which rules out "<bodyx>" and "<p". "<pre>" and
// "<svg>" are not HTML signatures. The tar row puts "ustar" at offset 257.
INSTANTIATE_TEST_SUITE_P(
    Bytes, SniffContentType,
    ::testing::Values(
        SniffRow{"<!DOCTYPE html>", "text/html"}, SniffRow{"<!doctype HTML >", "text/html"},
        SniffRow{" \t\r\n\f<html>", "text/html"}, SniffRow{"<Table>", "text/html"},
        SniffRow{"<a href=x>", "text/html"}, SniffRow{"<b>", "text/html"},
        SniffRow{"<br>", "text/html"}, SniffRow{"<p>", "text/html"}, SniffRow{"<H1>", "text/html"},
        SniffRow{"<!-- x -->", "text/html"}, SniffRow{"<script>", "text/html"},
        SniffRow{"<bodyx>", std::nullopt}, SniffRow{"<pre>", std::nullopt},
        SniffRow{"<p", std::nullopt}, SniffRow{"\v<html>", std::nullopt},
        SniffRow{"<svg>", std::nullopt}, SniffRow{"", std::nullopt},
        SniffRow{"console.log(1)", std::nullopt}, SniffRow{"body { margin: 0 }", std::nullopt},
        SniffRow{" <?xml version=\"1.0\"?>", "text/xml"},
        SniffRow{"#!/bin/sh", "text/x-shellscript"}, SniffRow{"%PDF-1.7", "application/pdf"},
        SniffRow{"\xFF\xD8\xFF\xE0", "image/jpeg"}, SniffRow{"GIF89a", "image/gif"},
        SniffRow{std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
        SniffRow{std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "audio/wav"},
        SniffRow{std::string("\0\0\0\x18"
                             "ftypmp42",
                             12),
                 "video/mp4"},
        SniffRow{"OggS" + std::string(1, '\0'), "application/ogg"},
        SniffRow{"PK\3\4", "application/zip"}, SniffRow{"\x1F\x8B\x08\0", "application/gzip"},
        SniffRow{std::string(257, 'x') + "ustar", "application/x-tar"},
        SniffRow{"\x7F"
                 "ELF\2",
                 "application/x-elf"},
        SniffRow{"MZ\x90", "application/vnd.microsoft.portable-executable"},
        SniffRow{std::string("\0asm\1\0\0\0", 8), "application/wasm"}));

}  // namespace
}  // namespace tolvany::assets
