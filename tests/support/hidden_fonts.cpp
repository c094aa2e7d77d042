/*
 * Writes fontconfig configuration files that leave chosen families out, and returns their paths.
 * FontFolderWithout builds on FontConfigHiding: it loads that file into a configuration of its
 * own, lists the fonts that remain and links their files into a folder. Both name what they write
 * under the test home after the situation, so a second call with the same name replaces the first
 * one's files.
 */
#include "tests/support/hidden_fonts.h"

#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace window_test {

std::string FontConfigHiding(const std::string& situation, const std::vector<HiddenFamily>& hidden) {
  const std::filesystem::path dir = std::filesystem::path(ZARNCPU_TEST_HOME) / "fonts";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / (situation + ".conf");
  FcChar8* system = FcConfigFilename(nullptr);  // the configuration fontconfig reads by default
  std::ofstream out(file);
  out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
      << "  <include ignore_missing=\"no\">" << reinterpret_cast<const char*>(system) << "</include>\n"
      << "  <selectfont><rejectfont>\n";
  // The elements of one pattern must all match, while a font that matches any one pattern is
  // rejected: hence a pattern for each family. The name goes into the XML unescaped, so it must
  // hold no & or <.
  for (const HiddenFamily& each : hidden) {
    out << "    <pattern><patelt name=\"family\"><string>" << each.family << "</string></patelt>";
    if (each.width) out << "<patelt name=\"width\"><int>" << each.width << "</int></patelt>";
    out << "</pattern>\n";
  }
  out << "  </rejectfont></selectfont>\n</fontconfig>\n";
  FcStrFree(system);
  return file.string();
}

std::string FontFolderWithout(const std::string& situation, const std::vector<HiddenFamily>& hidden) {
  const std::filesystem::path base = std::filesystem::path(ZARNCPU_TEST_HOME) / "fonts";
  const std::filesystem::path folder = base / (situation + "-files");
  // Links left by an earlier run would bring back fonts now hidden, and would make create_symlink
  // throw where a name recurs.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // The files fontconfig lists with the families hidden.
  FcConfig* config = FcConfigCreate();
  const std::string hiding = FontConfigHiding(situation, hidden);
  FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(hiding.c_str()), FcTrue);
  FcConfigBuildFonts(config);
  FcPattern* all = FcPatternCreate();
  FcObjectSet* file_only = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* fonts = FcFontList(config, all, file_only);
  std::set<std::string> files;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    // The string belongs to the pattern, so it is copied into the set before the font set is
    // destroyed.
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
      files.insert(reinterpret_cast<const char*>(file));
    }
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(file_only);
  FcPatternDestroy(all);
  FcConfigDestroy(config);
  int count = 0;
  for (const std::string& file : files) {
    // The number keeps apart files of the same name from different folders.
    const std::filesystem::path link =
        folder / (std::to_string(++count) + "-" + std::filesystem::path(file).filename().string());
    std::filesystem::create_symlink(file, link);
  }
  const std::filesystem::path file = base / (situation + "-folder.conf");
  std::ofstream out(file);
  out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
      << "  <dir>" << folder.string() << "</dir>\n  <cachedir>" << (base / "cache").string()
      << "</cachedir>\n"
      << "</fontconfig>\n";
  return file.string();
}

}  // namespace window_test
