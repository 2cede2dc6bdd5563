/*
 * Gives the web API base: the TOBRIX_API_BASE environment value whenever it is set, otherwise the
 * build's default, with every trailing slash removed.
 */
#include "makerapi.h"

#ifndef TOBRIX_DEFAULT_API_BASE
#define TOBRIX_DEFAULT_API_BASE "https://api.orvane.io/tobrix"
#endif

namespace MakerApi {

QString base() {
    QString base = qEnvironmentVariableIsSet("TOBRIX_API_BASE") ? qEnvironmentVariable("TOBRIX_API_BASE")
                                                                : QStringLiteral(TOBRIX_DEFAULT_API_BASE);
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

} // namespace MakerApi
