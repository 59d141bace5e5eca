// The base group: the member that names the data set.
#include "datagen.h"

bool datagen_generate()
{
    return datagen_add_member("datainfo.txt",
                              "Vantaro game data\n"
                              "Written by the data generator of the build; every run gives the same bytes.\n");
}
