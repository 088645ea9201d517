// Starting the application object with the toolkit's messages held back.

#include "toolkitstartup.h"

#include "messages.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cstdlib>
#include <unistd.h>

namespace {

// The one start-up in progress: a message handler is a plain function.
ToolkitStartup *gStartup = nullptr;

// requestedPlatform is the platform the toolkit will try: a -platform
// option (or --platform) wins over QT_QPA_PLATFORM, as in the toolkit.
QString requestedPlatform(int pArgc, char **pArgv)
{
    for (int i = 1; i + 1 < pArgc; ++i) {
        if (qstrcmp(pArgv[i], "-platform") == 0 || qstrcmp(pArgv[i], "--platform") == 0)
            return QString::fromLocal8Bit(pArgv[i + 1]);
    }
    return qEnvironmentVariable("QT_QPA_PLATFORM");
}

} // namespace

ToolkitStartup::ToolkitStartup(int pArgc, char **pArgv, bool pQuiet, const QByteArray &pTemporaryFolder)
    : mPlatform(requestedPlatform(pArgc, pArgv)), mQuiet(pQuiet), mPrevious(nullptr), mHeld(), mFinished(false)
{
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        QByteArray folder = pTemporaryFolder + "/tokendump-XXXXXX";
        if (::mkdtemp(folder.data())) {
            mRuntimeFolder = folder;
            qputenv("XDG_RUNTIME_DIR", mRuntimeFolder);
        }
    }
    gStartup = this;
    mPrevious = qInstallMessageHandler(handle);
}

ToolkitStartup::~ToolkitStartup()
{
    finish();
}

void ToolkitStartup::finish()
{
    if (mFinished)
        return;
    mFinished = true;
    removeRuntimeFolder();
    qInstallMessageHandler(mPrevious);
    gStartup = nullptr;
    for (const Held &held : mHeld) {
        if (mQuiet && held.type != QtCriticalMsg)
            continue;
        const QMessageLogContext context(nullptr, 0, nullptr,
                                         held.category.isNull() ? nullptr : held.category.constData());
        mPrevious(held.type, context, held.text);
    }
    mHeld.clear();
}

void ToolkitStartup::removeRuntimeFolder()
{
    if (mRuntimeFolder.isEmpty())
        return;
    qunsetenv("XDG_RUNTIME_DIR");
    QDir(QFile::decodeName(mRuntimeFolder)).removeRecursively();
    mRuntimeFolder.clear();
}

void ToolkitStartup::handle(QtMsgType pType, const QMessageLogContext &pContext, const QString &pMessage)
{
    if (pType == QtFatalMsg)
        gStartup->failToStart(pMessage);
    gStartup->mHeld.push_back(Held{pType, QByteArray(pContext.category), pMessage});
}

void ToolkitStartup::failToStart(const QString &pFatal)
{
    // The platform's own messages say why (such as "could not connect to
    // display"); the plugin loader's only say that it failed.
    QStringList reasons;
    bool notFound = false;
    for (const Held &held : mHeld) {
        if (held.category == "qt.qpa.plugin")
            notFound = notFound || held.text.contains(QLatin1String("Could not find"));
        else
            reasons << held.text.trimmed();
    }
    QString reason = reasons.join(QLatin1String("; "));
    if (reason.isEmpty() && notFound) {
        reason = QStringLiteral("no such platform");
        const QRegularExpressionMatch available =
            QRegularExpression(QStringLiteral("Available platform plugins are: ([^\n]*[^.\n])")).match(pFatal);
        if (available.hasMatch())
            reason += QStringLiteral(" (there are %1)").arg(available.captured(1));
    } else if (reason.isEmpty()) {
        reason = QStringLiteral("the toolkit gave no reason");
    }
    // As every error line, with the platform's name escaped.
    fail(QStringLiteral("cannot start the toolkit's '%1' platform: %2").arg(mPlatform, reason));
    // The toolkit is half started: nothing of it may run any more but
    // the removal of what the start made.
    removeRuntimeFolder();
    _exit(1);
}
