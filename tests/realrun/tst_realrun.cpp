// The installer as a real process: a copy of the built program in a folder of its
// own with its own custom.cfg, shown on a private Xvfb display and answered with
// xdotool; and the platform layer's answers asked of the running system.
#include "support/files.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr int generousMs = 60000; // a bound against hanging, not a measure
constexpr int slowServerSize = 8000000;
const QString appName = QStringLiteral("Vantori Zoroduz Application");
const QString welcomeTitle = appName + QStringLiteral(" - Welcome");
const QString progressTitle = appName + QStringLiteral(" - Download Progress");
const QString setupName = QStringLiteral("VantoriConnectSetup.exe");

// Runs a helper program to its end; false when it failed. Its standard output goes to
// `out` when given.
bool runTool(const QString &program, const QStringList &arguments, QString *out = nullptr,
             const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    const bool ran = process.waitForFinished(generousMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (out)
        *out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return ran;
}

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
};

Account nobody()
{
    const struct passwd *user = getpwnam("nobody");
    const struct group *group = getgrnam("nogroup");
    return user && group ? Account{user->pw_uid, group->gr_gid} : Account{};
}

// A folder of a test's own that the given user may enter and, when owned, write.
bool makeFolder(const QString &path, const Account &owner, QFileDevice::Permissions permissions)
{
    return QDir().mkpath(path) && QFile::setPermissions(path, permissions)
        && ::chown(QFile::encodeName(path).constData(), owner.uid, owner.gid) == 0;
}

const QFileDevice::Permissions openFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
const QFileDevice::Permissions privateFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The command that runs what follows it as nobody, with no groups beyond the one given.
QStringList asNobody(const QString &extraGroup = QString())
{
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
            extraGroup.isEmpty() ? QStringLiteral("--clear-groups") : QStringLiteral("--groups=") + extraGroup};
}

// A private X display for the test program's whole run.
class Screen
{
public:
    ~Screen()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(generousMs)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }

    // Xvfb picks a free display and says which; nothing else on the machine meets it.
    // Without -noreset it resets when the last client leaves and may turn away the next.
    bool start()
    {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-noreset")});
        const QDeadlineTimer deadline(generousMs);
        while (!m_server.canReadLine()) {
            if (!m_server.waitForReadyRead(int(deadline.remainingTime())))
                return false;
        }
        m_name = QLatin1Char(':') + QString::fromLatin1(m_server.readLine()).trimmed();
        return true;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        return environment;
    }

    // The id of the visible window with exactly this title, waiting for it to appear;
    // a null string when none does.
    QString waitWindow(const QString &title) const
    {
        QString id;
        const bool found = QTest::qWaitFor(
            [&] {
                runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')},
                        &id, environment());
                id = id.section(QLatin1Char('\n'), 0, 0);
                return !id.isEmpty();
            },
            generousMs);
        return found ? id : QString();
    }

    // Types a key into the window, as the user would with the window in front.
    bool press(const QString &window, const QString &key) const
    {
        return runTool(QStringLiteral("xdotool"),
                       {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window, QStringLiteral("key"),
                        QStringLiteral("--clearmodifiers"), key},
                       nullptr, environment());
    }

private:
    QProcess m_server;
    QString m_name;
};

// One copy of the installer with its own custom.cfg, Program Files and runtime folder.
struct Installer {
    QTemporaryDir root;
    QString app;
    QString programFiles;
    QString runtime;
    QProcess process;
    bool ready = false; // the folders and the copy are in place

    // A Program Files folder of its own, or the one given (shared with another installer).
    bool prepare(const QString &downloadUrl, const Account &user, const QString &sharedProgramFiles = QString())
    {
        app = root.filePath(QStringLiteral("app"));
        programFiles = sharedProgramFiles.isEmpty() ? root.filePath(QStringLiteral("Program Files")) : sharedProgramFiles;
        runtime = root.filePath(QStringLiteral("runtime"));
        const QString installer = app + QStringLiteral("/mini-installer");
        ready = root.isValid() && QFile::setPermissions(root.path(), openFolder)
            && makeFolder(app, Account{}, openFolder)
            && QFile::copy(QStringLiteral(INSTALLER_PATH), installer)
            && writeWholeFile(app + QStringLiteral("/custom.cfg"),
                         QStringLiteral("DownloadUrl=%1\nDownloadUrlMd5=%1.md5\nDebug=1\n").arg(downloadUrl).toUtf8())
            && (!sharedProgramFiles.isEmpty() || makeFolder(programFiles, user, openFolder))
            && makeFolder(runtime, user, privateFolder);
        return ready;
    }

    QString setupFile() const { return programFiles + QStringLiteral("/Vantori/") + setupName; }

    void start(const Screen &display, const QStringList &programAndArguments)
    {
        QProcessEnvironment environment = display.environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("ProgramFiles"), programFiles);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("HOME"), runtime);
        process.setProcessEnvironment(environment);
        process.start(programAndArguments.constFirst(), programAndArguments.mid(1));
    }

    QString program() const { return app + QStringLiteral("/mini-installer"); }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(generousMs);
    }
};

// A small tmpfs of the test's own; unmounted however the test ends.
class SmallVolume
{
public:
    ~SmallVolume() { unmount(); }

    bool mount(const QString &path, const QByteArray &size, bool readOnly = false)
    {
        m_path = QFile::encodeName(path);
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", readOnly ? MS_RDONLY : 0,
                            ("size=" + size + ",mode=0777").constData())
            == 0;
        return m_mounted;
    }

    void unmount()
    {
        if (!m_mounted)
            return;
        // Lazily when something still holds it, so the folder never stays mounted.
        if (::umount(m_path.constData()) != 0)
            ::umount2(m_path.constData(), MNT_DETACH);
        m_mounted = false;
    }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

quint64 statvfsFree(const QString &path)
{
    struct statvfs info {};
    if (statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return quint64(info.f_bavail) * quint64(info.f_frsize);
}

} // namespace

class RealRunTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void yesDuringDownloadEndsTheRunAndKeepsThePartialFile();
    void secondInstallerOnTheSameFolderChangesNothing();
    void refusalEndsTheRunWithItsCode_data();
    void refusalEndsTheRunWithItsCode();
    void platformAnswersAdministrator_data();
    void platformAnswersAdministrator();
    void platformAnswersFreeBytes_data();
    void platformAnswersFreeBytes();

private:
    Installer &newInstaller(const QString &downloadUrl, const Account &user = Account{});
    QMap<QString, QString> probe(const QStringList &runAs, const QString &folder);
    // nginx sending an 8 MB setup program at 200 KiB/s, started on first use.
    QString slowServerUrl();
    QStringList serverLog() const;

    Screen m_display;
    std::unique_ptr<Installer> m_installer;
    std::unique_ptr<SmallVolume> m_volume;
    QTemporaryDir m_serverDir;
    QString m_serverPort;
    bool m_serverStarted = false;
};

void RealRunTest::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("runs as root: it mounts a tmpfs and starts programs as nobody");
    for (const char *tool : {"Xvfb", "xdotool", "setpriv", "nginx"}) {
        const QStringList places{QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")};
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool), places).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps)").arg(QLatin1String(tool))));
    }
    QVERIFY(m_display.start());
}

void RealRunTest::cleanupTestCase()
{
    if (m_serverStarted)
        QProcess::execute(QStringLiteral(DEMO_SERVER), {QStringLiteral("stop"), m_serverDir.path()});
}

void RealRunTest::cleanup()
{
    if (m_installer) {
        m_installer->stop();
        if (QTest::currentTestFailed())
            qWarning().noquote() << "installer output:\n" << m_installer->process.readAllStandardError();
    }
    m_volume.reset();
    m_installer.reset();
}

Installer &RealRunTest::newInstaller(const QString &downloadUrl, const Account &user)
{
    m_installer = std::make_unique<Installer>();
    m_installer->prepare(downloadUrl, user);
    return *m_installer;
}

QMap<QString, QString> RealRunTest::probe(const QStringList &runAs, const QString &folder)
{
    // A copy in a folder that any user may enter.
    Installer &copy = newInstaller(QStringLiteral("http://127.0.0.1:9/unused"));
    const QString program = copy.app + QStringLiteral("/platform-probe");
    QStringList command = runAs;
    command << program << folder;
    QMap<QString, QString> answers;
    QString text;
    if (!copy.ready || !QFile::copy(QStringLiteral(PROBE_PATH), program)
        || !runTool(command.constFirst(), command.mid(1), &text))
        return answers;
    for (const QString &line : text.split(QLatin1Char('\n')))
        answers.insert(line.section(QLatin1Char(' '), 0, 0), line.section(QLatin1Char(' '), 1));
    return answers;
}

QString RealRunTest::slowServerUrl()
{
    if (!m_serverStarted) {
        QProcess server;
        server.start(QStringLiteral(DEMO_SERVER), {QStringLiteral("start"), m_serverDir.path(),
                                                   QString::number(slowServerSize), QStringLiteral("200k")});
        if (!server.waitForFinished(generousMs) || server.exitCode() != 0)
            return QString();
        m_serverStarted = true;
        m_serverPort = QString::fromLatin1(server.readAllStandardOutput()).trimmed();
    }
    return QStringLiteral("http://127.0.0.1:%1/vantoriconnect/PC/QuibWorldLatest.exe").arg(m_serverPort);
}

QStringList RealRunTest::serverLog() const
{
    return QString::fromUtf8(readWholeFile(m_serverDir.filePath(QStringLiteral("access.log"))))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void RealRunTest::yesDuringDownloadEndsTheRunAndKeepsThePartialFile()
{
    // Forty seconds for the whole program: still running when the answer comes.
    constexpr int size = slowServerSize;
    const QString url = slowServerUrl();
    QVERIFY(!url.isEmpty());
    const QString served = m_serverDir.filePath(QStringLiteral("www/vantoriconnect/PC/QuibWorldLatest.exe"));

    Installer &installer = newInstaller(url);
    QVERIFY(installer.ready);
    installer.start(m_display, {installer.program()});
    const QString welcome = m_display.waitWindow(welcomeTitle);
    QVERIFY(!welcome.isEmpty());
    QVERIFY(m_display.press(welcome, QStringLiteral("space"))); // Next has the focus
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(installer.setupFile()).size() > 0, generousMs);

    const QString window = m_display.waitWindow(progressTitle);
    QVERIFY(m_display.press(window, QStringLiteral("Escape")));
    const QString box = m_display.waitWindow(appName);
    QVERIFY(!box.isEmpty());
    QVERIFY(m_display.press(box, QStringLiteral("alt+y")));

    QVERIFY(installer.process.waitForFinished(generousMs));
    QCOMPARE(installer.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(installer.process.exitCode(), 0);

    // What arrived stays, exactly as sent, for the next run to continue.
    const QByteArray partial = readWholeFile(installer.setupFile());
    QVERIFY(partial.size() > 0);
    QVERIFY2(partial.size() < size, "the download had ended before the answer; slow the server down");
    QVERIFY(partial == readWholeFile(served).left(partial.size()));
    const QSettings record(installer.setupFile() + QStringLiteral(".md5"), QSettings::IniFormat);
    QCOMPARE(record.value(QStringLiteral("Content-Length")).toInt(), size);
    QCOMPARE(record.value(QStringLiteral("MD5")).toString(),
             QString::fromLatin1(QCryptographicHash::hash(readWholeFile(served), QCryptographicHash::Md5).toHex()));
    QVERIFY(!QFile::exists(installer.setupFile() + QStringLiteral(".tmp")));
}

// Two users' installers (so the single-instance guard keeps out of it) on one Program
// Files: the second is refused while the first downloads, and changes nothing on disk.
void RealRunTest::secondInstallerOnTheSameFolderChangesNothing()
{
    const QString url = slowServerUrl();
    QVERIFY(!url.isEmpty());
    const QString served = m_serverDir.filePath(QStringLiteral("www/vantoriconnect/PC/QuibWorldLatest.exe"));
    Installer &first = newInstaller(url);
    QVERIFY(first.ready);
    Installer second;
    QVERIFY(second.prepare(url, Account{}, first.programFiles));

    first.start(m_display, {first.program()});
    const QString firstWelcome = m_display.waitWindow(welcomeTitle);
    QVERIFY(!firstWelcome.isEmpty());
    QVERIFY(m_display.press(firstWelcome, QStringLiteral("space")));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(first.setupFile()).size() > 0, generousMs);
    const QString record = first.setupFile() + QStringLiteral(".md5");
    const QByteArray recordBefore = readWholeFile(record);
    const QDateTime recordTime = QFileInfo(record).lastModified();
    const qsizetype requestsBefore = serverLog().size();

    second.start(m_display, {second.program()});
    const QString secondWelcome = m_display.waitWindow(welcomeTitle);
    QVERIFY(!secondWelcome.isEmpty());
    QVERIFY(m_display.press(secondWelcome, QStringLiteral("space")));
    const QString box = m_display.waitWindow(appName + QStringLiteral(" Error"));
    QVERIFY(!box.isEmpty());
    QVERIFY(m_display.press(box, QStringLiteral("Escape")));
    QVERIFY(second.process.waitForFinished(generousMs));
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 3);

    // The second asked the server nothing and touched neither the record nor the
    // checksum file; the first went on downloading.
    QCOMPARE(serverLog().size(), requestsBefore);
    QCOMPARE(readWholeFile(record), recordBefore);
    QCOMPARE(QFileInfo(record).lastModified(), recordTime);
    QVERIFY(!QFile::exists(first.setupFile() + QStringLiteral(".tmp")));
    QCOMPARE(first.process.state(), QProcess::Running);
    const qint64 whenRefused = QFileInfo(first.setupFile()).size();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(first.setupFile()).size() > whenRefused, generousMs);

    // Killed at any moment, the first leaves a prefix of the served program.
    first.stop();
    const QByteArray partial = readWholeFile(first.setupFile());
    QVERIFY(partial.size() > 0);
    QVERIFY(partial == readWholeFile(served).left(partial.size()));
}

void RealRunTest::refusalEndsTheRunWithItsCode_data()
{
    QTest::addColumn<bool>("ordinaryUser");
    QTest::addColumn<QByteArray>("volumeSize");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("boxTitle");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("folderMade");

    // Refused before anything is written; Program Files is the user's to write.
    QTest::newRow("not an administrator") << true << QByteArray() << false << appName << 2 << false;
    // Refused after the download folder was made.
    QTest::newRow("64 MiB free") << false << QByteArray("64m") << false << QStringLiteral("Insufficient disk space")
                                 << 5 << true;
    // The folder can't be made: said so, with plenty of room on the disk.
    QTest::newRow("Program Files on a read-only volume") << false << QByteArray("64m") << true
                                                         << appName + QStringLiteral(" Error") << 3 << false;
}

void RealRunTest::refusalEndsTheRunWithItsCode()
{
    QFETCH(bool, ordinaryUser);
    QFETCH(QByteArray, volumeSize);
    QFETCH(bool, readOnly);
    QFETCH(QString, boxTitle);
    QFETCH(int, exitCode);
    QFETCH(bool, folderMade);

    // Nothing is ever fetched: both refusals come before the first request.
    Installer &installer =
        newInstaller(QStringLiteral("http://127.0.0.1:9/unused"), ordinaryUser ? nobody() : Account{});
    QVERIFY(installer.ready);
    if (!volumeSize.isEmpty()) {
        m_volume = std::make_unique<SmallVolume>();
        QVERIFY(m_volume->mount(installer.programFiles, volumeSize, readOnly));
    }
    installer.start(m_display, (ordinaryUser ? asNobody() : QStringList()) << installer.program());

    const QString welcome = m_display.waitWindow(welcomeTitle);
    QVERIFY(!welcome.isEmpty());
    QVERIFY(m_display.press(welcome, QStringLiteral("space")));
    const QString box = m_display.waitWindow(boxTitle);
    QVERIFY(!box.isEmpty());
    // Shown over the progress page.
    QVERIFY(!m_display.waitWindow(progressTitle).isEmpty());
    QCOMPARE(installer.process.state(), QProcess::Running);

    // The box's one button, Close, is its escape button.
    QVERIFY(m_display.press(box, QStringLiteral("Escape")));
    QVERIFY(installer.process.waitForFinished(generousMs));
    QCOMPARE(installer.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(installer.process.exitCode(), exitCode);
    QCOMPARE(QFileInfo::exists(installer.programFiles + QStringLiteral("/Vantori")), folderMade);
    QVERIFY(!QFile::exists(installer.setupFile()));
}

void RealRunTest::platformAnswersAdministrator_data()
{
    QTest::addColumn<QStringList>("runAs");
    QTest::addColumn<QString>("flag");

    QTest::newRow("root") << QStringList() << QStringLiteral("1");
    QTest::newRow("nobody") << asNobody() << QStringLiteral("0");
    // May become root, but is not: the installer must be run through sudo.
    if (getgrnam("sudo"))
        QTest::newRow("nobody in group sudo") << asNobody(QStringLiteral("sudo")) << QStringLiteral("0");
}

void RealRunTest::platformAnswersAdministrator()
{
    QFETCH(QStringList, runAs);
    QFETCH(QString, flag);

    QCOMPARE(probe(runAs, QDir::tempPath()).value(QStringLiteral("administrator")), flag);
}

void RealRunTest::platformAnswersFreeBytes_data()
{
    QTest::addColumn<bool>("onSmallVolume");
    QTest::addColumn<bool>("exists");

    QTest::newRow("folder on a 64 MiB tmpfs") << true << true;
    QTest::newRow("folder that does not exist") << false << false;
}

void RealRunTest::platformAnswersFreeBytes()
{
    QFETCH(bool, onSmallVolume);
    QFETCH(bool, exists);

    QTemporaryDir place;
    QString folder = place.filePath(QStringLiteral("volume"));
    QVERIFY(QDir().mkpath(folder));
    SmallVolume volume; // unmounted before its folder is removed
    if (onSmallVolume)
        QVERIFY(volume.mount(folder, "64m"));
    if (!exists)
        folder += QStringLiteral("/missing");

    const QString answer = probe({}, folder).value(QStringLiteral("free"));
    QCOMPARE(answer, QString::number(exists ? statvfsFree(folder) : 0));
    if (onSmallVolume)
        QCOMPARE(answer, QString::number(64 * 1024 * 1024));
}

QTEST_GUILESS_MAIN(RealRunTest)
#include "tst_realrun.moc"
