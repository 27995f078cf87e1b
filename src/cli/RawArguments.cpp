#include "cli/RawArguments.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessaron::cli {

namespace {

#ifdef Q_OS_UNIX

bool validUtf8(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    return !utf8.hasError();
}

// The text of bytes in the system's 8-bit encoding; Latin-1 when the system says UTF-8 (the
// bytes are not UTF-8) or names an encoding we cannot decode.
QString localText(const QByteArray& bytes) {
    const char* codeset = ::nl_langinfo(CODESET);
    if (codeset != nullptr && QByteArray(codeset).toUpper().replace('-', "") != "UTF8") {
        QStringDecoder local(codeset);
        if (local.isValid()) {
            const QString text = local.decode(bytes);
            if (!local.hasError()) return text;
        }
    }
    return QString::fromLatin1(bytes);
}

#endif

}  // namespace

QStringList argumentsOf(int argc, char** argv, std::unique_ptr<QTemporaryDir>& links) {
#ifndef Q_OS_UNIX
    Q_UNUSED(links);  // Windows hands the program its arguments as text already
#endif
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
#ifdef Q_OS_UNIX
        struct stat st {};
        if (!validUtf8(bytes) && ::stat(argv[i], &st) == 0) {
            if (!links) links = std::make_unique<QTemporaryDir>();
            const QString text = localText(bytes);
            // The link keeps the file's own name (after the last slash), so the program shows
            // it as the user knows it.
            const QString name = text.section(QLatin1Char('/'), -1);
            const QString link = links->filePath(QStringLiteral("%1/%2").arg(i).arg(name));
            QByteArray target = bytes;
            if (!target.startsWith('/')) {
                char cwd[4096];
                if (::getcwd(cwd, sizeof cwd) != nullptr) target = QByteArray(cwd) + '/' + bytes;
            }
            if (QDir().mkpath(links->filePath(QString::number(i))) &&
                ::symlink(target.constData(), QFile::encodeName(link).constData()) == 0) {
                args << link;
                continue;
            }
        }
#endif
        args << QString::fromLocal8Bit(bytes);
    }
    return args;
}

}  // namespace tessaron::cli
