// The list of formats and what is made from it: the thumbnailer's MIME types, the MIME types
// that Vantrel adds to the system's database, the README's table and the installer's list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// Debian's shared-mime-info, the database that file managers of Debian 12 take types from.
constexpr char kSystemMimePackage[] = "/usr/share/mime/packages/freedesktop.org.xml";

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Format {
  std::string name;
  std::vector<std::string> extensions;
  std::vector<std::string> types;
};

std::vector<Format> ReadFormats() {
  std::vector<Format> formats;
  for (const std::string& line : Split(ReadText(VANTREL_FORMATS_FILE), '\n')) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = Split(line, '|');
    EXPECT_EQ(fields.size(), 4u) << line;
    if (fields.size() != 4) continue;
    formats.push_back({fields[0], Split(fields[1], ','), Split(fields[2], ',')});
  }
  return formats;
}

// A shared-mime-info package file: each type it defines with its glob patterns and aliases.
struct MimeType {
  std::set<std::string> globs;  // lower case
  std::set<std::string> aliases;
};

std::map<std::string, MimeType> ReadMimePackage(const std::string& path) {
  const std::string text = ReadText(path);
  std::map<std::string, MimeType> types;
  static const std::regex kType("<mime-type type=\"([^\"]+)\"[^>]*>([\\s\\S]*?)</mime-type>");
  static const std::regex kGlob("<glob pattern=\"([^\"]+)\"");
  static const std::regex kAlias("<alias type=\"([^\"]+)\"");
  for (std::sregex_iterator it(text.begin(), text.end(), kType), end; it != end; ++it) {
    MimeType& type = types[(*it)[1]];
    const std::string body = (*it)[2];
    for (std::sregex_iterator g(body.begin(), body.end(), kGlob); g != end; ++g)
      type.globs.insert(Lower((*g)[1]));
    for (std::sregex_iterator a(body.begin(), body.end(), kAlias); a != end; ++a)
      type.aliases.insert((*a)[1]);
  }
  return types;
}

std::vector<std::string> ThumbnailerMimeTypes() {
  std::ifstream file(VANTREL_THUMBNAILER_FILE);
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("MimeType=", 0) == 0) return Split(line.substr(9), ';');
  }
  return {};
}

TEST(Formats, TheThumbnailerClaimsExactlyTheListedTypes) {
  std::vector<std::string> listed;
  for (const Format& format : ReadFormats())
    for (const std::string& type : format.types) listed.push_back(type);
  ASSERT_FALSE(listed.empty());
  std::vector<std::string> claimed = ThumbnailerMimeTypes();
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  std::sort(claimed.begin(), claimed.end());
  EXPECT_EQ(claimed, listed);
}

// A file named NAME.EXT gets its type from the glob patterns of the system's database and of
// Vantrel's package file. Each listed extension must give exactly one type, one that the
// format claims: otherwise file managers never ask the thumbnailer for those files.
TEST(Formats, EachExtensionGetsAClaimedTypeFromTheMimeDatabase) {
  if (!std::ifstream(kSystemMimePackage)) GTEST_SKIP() << "no " << kSystemMimePackage;
  const std::map<std::string, MimeType> system = ReadMimePackage(kSystemMimePackage);
  const std::map<std::string, MimeType> ours = ReadMimePackage(VANTREL_MIME_PACKAGE_FILE);
  ASSERT_FALSE(ours.empty());

  std::set<std::string> claimed;
  for (const Format& format : ReadFormats()) {
    for (const std::string& extension : format.extensions) {
      EXPECT_EQ(extension, Lower(extension)) << format.name;
      std::set<std::string> matches;
      for (const auto* database : {&system, &ours}) {
        for (const auto& [type, entry] : *database)
          if (entry.globs.count("*." + extension) != 0) matches.insert(type);
      }
      ASSERT_EQ(matches.size(), 1u)
          << format.name << ": *." << extension << " gives " << matches.size() << " types";
      EXPECT_NE(std::find(format.types.begin(), format.types.end(), *matches.begin()),
                format.types.end())
          << format.name << ": *." << extension << " is " << *matches.begin();
    }
    for (const std::string& type : format.types) {
      claimed.insert(type);
      // A type that the system knows only by another name would never be the one asked for.
      for (const auto& [name, entry] : system)
        EXPECT_EQ(entry.aliases.count(type), 0u) << type << " is an alias of " << name;
    }
  }
  // Vantrel adds types; it never redefines one of the system's, and adds none it leaves unused.
  for (const auto& [type, entry] : ours) {
    EXPECT_EQ(system.count(type), 0u) << type << " is the system's already";
    EXPECT_EQ(claimed.count(type), 1u) << type << " is defined but not claimed";
  }
}

TEST(Formats, TheReadmeTableIsTheListsTable) {
  const std::string section = ReadText(VANTREL_FORMATS_SECTION_FILE);
  const std::string readme = ReadText(VANTREL_README_FILE);
  const std::string beginLine = section.substr(0, section.find('\n') + 1);
  ASSERT_FALSE(beginLine.empty());
  const std::size_t begin = readme.find(beginLine);
  ASSERT_NE(begin, std::string::npos) << "README.md lacks the table's marker line";
  EXPECT_EQ(readme.substr(begin, section.size()), section)
      << "README.md's table of formats is out of date: run "
         "cmake -P tools/desktop/readme_formats.cmake";
}

TEST(Formats, TheInstallerTakesItsExtensionsFromTheList) {
  const std::string script = ReadText(VANTREL_INSTALLER_SCRIPT);
  EXPECT_NE(script.find("!include \"${EXTENSIONS_NSH}\""), std::string::npos);
  EXPECT_EQ(script.find("!macro ForEachExtension"), std::string::npos)
      << "a list of its own in vantrel.nsi";
}

}  // namespace
}  // namespace vantrel
