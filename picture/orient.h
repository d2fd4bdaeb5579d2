// Turning a picture upright by the orientation its camera recorded (the EXIF values 1 to 8).
#pragma once

#include "picture/fit.h"
#include "picture/image.h"

namespace vantrel::picture {

// The size of a `stored` picture once turned by `orientation`: 5 to 8 swap the sides.
Size OrientedSize(Size stored, int orientation);

// The upright picture for a stored one whose orientation is:
//   1 as stored              2 mirrored left to right   3 turned 180 degrees
//   4 mirrored top to bottom 5 mirrored along the main diagonal (transposed)
//   6 turned 90 degrees clockwise                       7 mirrored along the other diagonal
//   8 turned 90 degrees anticlockwise
// Any other value is taken as 1. Throws std::bad_alloc when memory runs out.
Image Orient(const Image& stored, int orientation);

}  // namespace vantrel::picture
