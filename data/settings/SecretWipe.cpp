#include "SecretWipe.h"

#include <cstring>

namespace
{

// A memset the compiler may not leave out, although the bytes are never read again.
void zero(void *bytes, std::size_t size) noexcept
{
    if (size)
        explicit_bzero(bytes, size);
}

} // namespace

void wipe(QByteArray &copy) noexcept
{
    if (copy.isDetached())
        zero(copy.data(), static_cast<std::size_t>(copy.size()));
    copy.clear();
}

void wipe(QString &copy) noexcept
{
    if (copy.isDetached())
        zero(copy.data(), static_cast<std::size_t>(copy.size()) * sizeof(QChar));
    copy.clear();
}

void wipe(std::string &copy) noexcept
{
    zero(copy.data(), copy.size());
    copy.clear();
}
