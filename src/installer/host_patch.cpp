/*
 * Builds the table of four insertions on the first call and hands out the same one afterwards; its
 * entries refer to the payload and anchor strings without copying them, so those strings must
 * outlive it.
 */
#include "installer/host_patch.h"

#include "installer/payloads.h"

namespace installer {

const std::array<PatchStep, 4>& patch_steps() {
  static const std::array<PatchStep, 4> steps = [] {
    const Payloads& code = payloads();
    const Anchors& anchor = anchors();
    return std::array<PatchStep, 4>{{
        {HostFile::kPage, code.code1, anchor.a1, AnchorCopy::kJoinAnchorLine},
        {HostFile::kPage, code.code2, anchor.a2, AnchorCopy::kNextLine},
        {HostFile::kScript, code.code3, anchor.a3, AnchorCopy::kJoinAnchorLine},
        {HostFile::kScript, code.code4, anchor.a4, AnchorCopy::kNextThreeLines},
    }};
  }();
  return steps;
}

}  // namespace installer
