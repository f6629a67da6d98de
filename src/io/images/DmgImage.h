#pragma once
#include <string>

#include "io/ImageBackend.h"

namespace quorvel {

// A .dmg (UDIF) disk image: its block tables from the trailer's property
// list (or, in old images, its resource fork), each chunk decoded when
// read. Encrypted images are refused.
ImageOpening openDmgImage(const std::string& path);

}  // namespace quorvel
