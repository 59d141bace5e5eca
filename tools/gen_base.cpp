// The base group: the member that names the data set.
#include "datagen.h"

#include <cstring>

bool datagen_group_base()
{
    static const char text[] =
        "Vantaro game data\n"
        "Written by the data generator of the build; every run gives the same bytes.\n";
    return datagen_add_member("datainfo.txt", text, strlen(text));
}
