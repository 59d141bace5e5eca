/*
 * Chooses an image writer from the name's extension and runs it inside the callback given to the
 * datagen output functions. Members and game files share write_picture, so both follow the same
 * format rules; only members can carry PNG option text.
 */
#include "lib/picture.h"

#include "datagen.h"
#include "gfx/image.h"

#include <cstdio>
#include <cstring>

static bool ends_with(const char *s, const char *suffix)
{
    // The length test comes first, so s + n - k cannot point before the string; the match is
    // case-sensitive.
    size_t n = strlen(s), k = strlen(suffix);
    return n >= k && !strcmp(s + n - k, suffix);
}

static bool write_picture(VfsFile *f, const char *name, const Picture &pic, const char *png_options)
{
    const uint8_t *p = pic.px.data();
    if (ends_with(name, ".png"))
        return img_write_png_to(f, p, pic.width, pic.height, pic.channels, "options", png_options) == 1;
    // The channel test short-circuits, so the writer is not called on pixels with a different
    // stride than it expects.
    if (ends_with(name, ".ppm"))
        return pic.channels == 3 && img_write_ppm(f, p, pic.width, pic.height) == 1;
    if (ends_with(name, ".pgm"))
        return pic.channels == 1 && img_write_pgm(f, p, pic.width, pic.height) == 1;
    if (ends_with(name, ".z6"))
        return pic.channels == 3 && img_write_predictive(f, p, pic.width, pic.height, 3) == 1;
    if (ends_with(name, ".z7"))
        return pic.channels == 4 && img_write_predictive(f, p, pic.width, pic.height, 4) == 1;
    fprintf(stderr, "datagen: no image format for \"%s\"\n", name);
    return false;
}

bool picture_to_member(const char *name, const Picture &pic, const char *png_options)
{
    return datagen_write_member(name, [&](VfsFile *f) { return write_picture(f, name, pic, png_options); });
}

bool picture_to_game_file(const char *name, const Picture &pic)
{
    return datagen_write_game_file(name, [&](VfsFile *f) { return write_picture(f, name, pic, nullptr); });
}
