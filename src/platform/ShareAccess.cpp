#include "platform/ShareAccess.h"

ShareAccess& DefaultShareAccess()
{
    static NoShareAccess none;
    return none;
}
