// Font situations for the window's faces: the system's fontconfig
// configuration with families hidden, fontconfig's own way (a private file
// that includes it and rejects them), for a program started with
// FONTCONFIG_FILE naming it (Wine reads it too).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace window_test {

// A family hidden from fontconfig: all of its faces, or those of one width.
struct HiddenFamily {
  const char* family;
  int width = 0;  // fontconfig's width (100 normal, 87 semi-condensed); 0: every width
};

// The narrow faces made to Arial Narrow's metrics or near them.
inline const std::vector<HiddenFamily> kNarrowFaces = {
    {"Arial Narrow"}, {"Liberation Sans Narrow"}, {"Nimbus Sans Narrow"}};
// `hidden` and `more` besides.
inline std::vector<HiddenFamily> With(std::vector<HiddenFamily> hidden,
                                      std::initializer_list<HiddenFamily> more) {
  hidden.insert(hidden.end(), more);
  return hidden;
}
// A system without fonts-liberation or the URW fonts: every sans face but
// DejaVu Sans hidden.
inline const std::vector<HiddenFamily> kAllButDejaVuSans = With(kNarrowFaces, {{"DejaVu Sans Condensed"},
                                                                               {"Arial"},
                                                                               {"Liberation Sans"},
                                                                               {"Liberation Mono"},
                                                                               {"Liberation Serif"},
                                                                               {"Arimo"},
                                                                               {"Nimbus Sans"}});

// The file, named after the situation, under the build tree's test home.
std::string FontConfigHiding(const std::string& situation, const std::vector<HiddenFamily>& hidden);

// The same situation for a reader of fontconfig's folders rather than its
// font list (Wine reads each font folder's cache, which no <rejectfont>
// filters): a configuration whose one font folder holds links to the files
// of the families not hidden, its cache in the test home too.
std::string FontFolderWithout(const std::string& situation, const std::vector<HiddenFamily>& hidden);

}  // namespace window_test
