// The patch of a host folder: the four insertions, in order, that put the
// strategy into the host's page and script.  The import-time run and the
// `tessaly-install` command both make exactly these.
#pragma once

#include <array>
#include <string>

#include "installer/line_edit.h"

namespace installer {

enum class HostFile { kPage, kScript };  // index.html, scripts.js

inline constexpr const char* kPageName = "index.html";
inline constexpr const char* kScriptName = "scripts.js";

struct PatchStep {
  HostFile file;
  const std::string& code;    // the text inserted
  const std::string& anchor;  // the host line it goes after
  AnchorCopy copy;            // what stands between the two
};

// Each step rereads its file, so the second sees the page as the first left
// it and the fourth the script as the third left it.
const std::array<PatchStep, 4>& patch_steps();

}  // namespace installer
