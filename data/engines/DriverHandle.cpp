/*
 * Finds the driver's native connection handle. It compares the type name Qt reports for the handle
 * variant with each name the caller accepts, and reads the pointer the variant stores.
 */
#include "DriverHandle.h"

#include <QSqlDriver>

void *nativeHandle(const QVariant &handle, std::initializer_list<const char *> typeNames)
{
    if (!handle.isValid())
        return nullptr;
    for (const char *typeName : typeNames)
        if (qstrcmp(handle.typeName(), typeName) == 0)
            return *static_cast<void *const *>(handle.constData());
    return nullptr;
}

void *nativeHandle(const QSqlDatabase &database, std::initializer_list<const char *> typeNames)
{
    return nativeHandle(database.driver() ? database.driver()->handle() : QVariant(), typeNames);
}
