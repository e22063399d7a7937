/*
 * Maps a star count to its popularimeter byte through one fixed lookup.
 */
#include "mp4_rating_steps.h"

unsigned char MP4RatingByteForStars(unsigned stars)
{
    static constexpr unsigned char ByStars[] = {0, 1, 64, 128, 196, 255};
    return ByStars[stars < 5 ? stars : 5];
}
