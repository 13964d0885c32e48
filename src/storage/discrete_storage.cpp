#include "storage/discrete_storage.h"

namespace storage {

const char* discreteStorageName(int kind)
{
    return kind == 0 ? "HashMap + Copy integers" : "HashMap + Compress integers";
}

}  // namespace storage
