/*
 * Reads and writes the grid's column widths as an INI group mapping field names to pixel widths,
 * in a file under the XDG state folder. load screens the file and then each value, and returns
 * only the widths it accepts. save deletes the file, makes any missing folders readable by their
 * owner alone, and writes every width anew.
 */
#include "GridWidthsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QtGlobal>

namespace GridWidthsFile
{

namespace
{

const QString group = QStringLiteral("searchGrid/columnWidths");
constexpr qint64 largestFile = 64 * 1024;
constexpr int narrowest = 4;
constexpr int widest = 10000;

QString stateHome()
{
    const QString configured = qEnvironmentVariable("XDG_STATE_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) // relative: ignored, as XDG asks
        return configured;
    return QDir::home().filePath(QStringLiteral(".local/state"));
}

// Creates the folder and any missing parent, each readable by its owner only.
bool makePrivateFolder(const QString &folder)
{
    QStringList missing;
    // Walks up from the folder to the first one that exists, prepending each missing one so they
    // are made parent first: for /h/.local/state/cadastro with only /h present, the list becomes
    // /h/.local, /h/.local/state, /h/.local/state/cadastro.
    for (QDir dir(folder); !dir.exists(); dir.setPath(QFileInfo(dir.path()).path())) {
        missing.prepend(dir.path());
        if (dir.isRoot())
            break;
    }
    for (const QString &each : missing)
        if (!QDir().mkdir(each, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
    return true;
}

} // namespace

QString path()
{
    return QDir(stateHome()).filePath(QStringLiteral("cadastro/search-grid.ini"));
}

Widths load()
{
    const QFileInfo file(path());
    // A file over 64 KiB is not parsed at all.
    if (!file.isFile() || file.size() > largestFile)
        return {};
    QSettings settings(file.filePath(), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return {};
    Widths widths;
    settings.beginGroup(group);
    for (const QString &field : settings.childKeys()) {
        bool number = false;
        // The value is read as a string so that only a whole number passes: "250" is kept, while
        // "3", "20000" or "12.5" is dropped.
        const int width = settings.value(field).toString().toInt(&number);
        if (number && width >= narrowest && width <= widest)
            widths.insert(field, width);
    }
    return widths;
}

void save(const Widths &widths)
{
    const QString file = path();
    QFile::remove(file); // written afresh: a damaged file is not merged into
    if (!makePrivateFolder(QFileInfo(file).path())) {
        qWarning("The grid's column widths could not be kept: the folder of %s could not be made.",
                 qPrintable(file));
        return;
    }
    QSettings settings(file, QSettings::IniFormat);
    settings.remove(group);
    settings.beginGroup(group);
    for (auto width = widths.cbegin(); width != widths.cend(); ++width)
        settings.setValue(width.key(), width.value());
    settings.endGroup();
    // sync writes the file now, so that status reports a write failure here and not later at
    // destruction.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qWarning("The grid's column widths could not be written to %s.", qPrintable(file));
}

} // namespace GridWidthsFile
