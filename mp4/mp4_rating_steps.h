// The host's star rating on the 0-255 scale of a popularimeter: the one table behind the
// MPEG-4 rating item ('popm') and the ID3 popularimeter frame (POPM).
#pragma once

// The byte for 1 to 5 stars (more count as 5); 0 for no rating, which writes no item.
unsigned char MP4RatingByteForStars(unsigned stars);
