// A second start, a killed first instance and a stopped one, with real processes:
// the probe program built on the guard, and the installer itself.
#include "app/instanceguard.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <signal.h>
#include <vector>

namespace {
// Must equal the id the probe is started with, since socketPath() derives the socket's place from
// it.
const QString probeId = QStringLiteral("Probe Test");
const QString installerId = QStringLiteral("QVT Mini-Installer");
constexpr int generousMs = 30000; // a bound against hanging, not a measure

// The next line the process writes, or a null string if none comes.
QString nextLine(QProcess &process)
{
    // One deadline covers the whole line, so a process that writes in fragments cannot stretch the
    // wait beyond generousMs.
    const QDeadlineTimer deadline(generousMs);
    while (!process.canReadLine()) {
        // A wait also fails when the process has ended, although its last line may already be
        // buffered; the second canReadLine() keeps that line from being lost.
        if (!process.waitForReadyRead(int(deadline.remainingTime())) && !process.canReadLine())
            return {};
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

// True when the probe found no instance to hand over to and now runs as the first.
bool runsAsFirst(QProcess &probe)
{
    // The order of the two reads matters: each takes one line off the output, first "not accepted
    // after 3 ms", say, then "running". A null line from a silent process fails either comparison.
    return nextLine(probe).startsWith(QLatin1String("not accepted")) && nextLine(probe) == QLatin1String("running");
}

// Tells a live listener from a socket file left behind: connecting to such a leftover is refused,
// while QFile::exists() would still find it. The probe connection is dropped without sending a
// message.
bool acceptsConnections(const QString &socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    const bool connected = socket.state() == QLocalSocket::ConnectedState;
    socket.abort();
    return connected;
}
} // namespace

// Each test starts its own processes in fresh folders. init() must come before start(), which puts
// those folders into the environment, and cleanup() ends whatever a test, passed or failed, leaves
// running.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void secondStartHandsOverAndLeaves();
    void killedFirstInstanceDoesNotBlockNextStart();
    void stoppedFirstInstanceDelaysNextStartOnlyByTimeout();
    void installerSecondStartExitsAndKilledOneIsReplaced();

private:
    QProcess &start(const QString &program, const QStringList &arguments);
    QProcess &startProbe(int timeoutMs = 5000)
    {
        return start(QStringLiteral(PROBE_PATH), {probeId, QString::number(timeoutMs)});
    }
    QProcess &startInstaller()
    {
        return start(qEnvironmentVariable("MINI_BUILD_DIR") + QStringLiteral("/mini-installer"), {});
    }
    // Works out the path from the private folder, which the children get as XDG_RUNTIME_DIR; both
    // sides must use the same folder and id to meet.
    QString socketPath(const QString &id) const { return InstanceGuard::socketPath(m_runtime->path(), id); }

    // Private per test: nothing else running on this machine meets these instances.
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<QTemporaryDir> m_programFiles;
    // Held by pointer because start() hands out references that tests keep while they start more
    // processes; growing the vector moves the pointers, not the QProcess objects.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void TestSingleInstance::init()
{
    // Assigning new folders deletes those of the previous test, whose processes cleanup() has
    // already ended.
    m_runtime = std::make_unique<QTemporaryDir>();
    m_programFiles = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    QVERIFY(m_programFiles->isValid());
}

void TestSingleInstance::cleanup()
{
    // A process still stopped by SIGSTOP could not react to its input closing, so each one is
    // continued first; for a running process SIGCONT changes nothing.
    for (auto &process : m_processes) {
        if (process->state() == QProcess::NotRunning)
            continue;
        ::kill(pid_t(process->processId()), SIGCONT);
        // A probe leaves its event loop when its input closes. A process that ignores this is
        // killed once generousMs has passed.
        process->closeWriteChannel();
        if (!process->waitForFinished(generousMs)) {
            process->kill();
            process->waitForFinished();
        }
    }
    m_processes.clear();
}

QProcess &TestSingleInstance::start(const QString &program, const QStringList &arguments)
{
    // Starts from the system environment so that the programs still find their libraries, then
    // redirects the folders and selects a platform plugin that needs no display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    environment.insert(QStringLiteral("ProgramFiles"), m_programFiles->path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    m_processes.push_back(std::make_unique<QProcess>());
    QProcess &process = *m_processes.back();
    process.setProcessEnvironment(environment);
    // Keeps stderr apart, so that log output cannot slip between the lines nextLine() reads.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    // Only warns, because a reference has to be returned either way; the caller's next check then
    // fails, as a process that never started yields no line.
    if (!process.waitForStarted(generousMs))
        qWarning() << "could not start" << program << process.errorString();
    return process;
}

void TestSingleInstance::secondStartHandsOverAndLeaves()
{
    QProcess &first = startProbe();
    QVERIFY(runsAsFirst(first));

    QElapsedTimer elapsed;
    elapsed.start();
    QProcess &second = startProbe();
    QCOMPARE(nextLine(second), QStringLiteral("accepted"));
    QVERIFY(second.waitForFinished(generousMs));
    qInfo() << "second start ended after" << elapsed.elapsed() << "ms";
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    // The message arrived and the minimized window came back.
    QCOMPARE(nextLine(first), QStringLiteral("received Wake up! restored"));
    QCOMPARE(first.state(), QProcess::Running);

    first.closeWriteChannel();
    QVERIFY(first.waitForFinished(generousMs));
    QCOMPARE(first.exitCode(), 0);
    // An orderly exit removes the socket file, in contrast to the killed instance in the next
    // test.
    QVERIFY(!QFile::exists(socketPath(probeId)));
}

void TestSingleInstance::killedFirstInstanceDoesNotBlockNextStart()
{
    QProcess &first = startProbe();
    QVERIFY(runsAsFirst(first));
    // kill() sends SIGKILL, which gives the process no chance to clean up.
    first.kill();
    QVERIFY(first.waitForFinished(generousMs));
    // What the killed one left behind is what the next start must get past.
    QVERIFY(QFile::exists(socketPath(probeId)));

    QProcess &next = startProbe();
    QVERIFY(runsAsFirst(next));

    // The next start is now the one that later starts reach.
    QProcess &later = startProbe();
    QCOMPARE(nextLine(later), QStringLiteral("accepted"));
    QVERIFY(later.waitForFinished(generousMs));
    QCOMPARE(later.exitCode(), 0);
    QCOMPARE(nextLine(next), QStringLiteral("received Wake up! restored"));
}

void TestSingleInstance::stoppedFirstInstanceDelaysNextStartOnlyByTimeout()
{
    QProcess &first = startProbe();
    QVERIFY(runsAsFirst(first));
    // While stopped, the process keeps its listening socket but cannot answer, so a new start can
    // only find out by waiting.
    QCOMPARE(::kill(pid_t(first.processId()), SIGSTOP), 0);

    // A short hand-over time-out keeps the test quick; the probe prints the time it really waited.
    QProcess &next = startProbe(1000);
    const QString handOver = nextLine(next);
    qInfo() << "with the first stopped:" << handOver;
    QVERIFY2(handOver.startsWith(QLatin1String("not accepted")), qPrintable(handOver));
    QCOMPARE(nextLine(next), QStringLiteral("running"));

    // Resumed, the first one is still the one later starts reach.
    QCOMPARE(::kill(pid_t(first.processId()), SIGCONT), 0);
    QProcess &later = startProbe();
    QCOMPARE(nextLine(later), QStringLiteral("accepted"));
    QVERIFY(later.waitForFinished(generousMs));
    QCOMPARE(later.exitCode(), 0);
    QCOMPARE(nextLine(first), QStringLiteral("received Wake up! restored"));
    // The one that started in between neither took over the socket nor ended.
    QCOMPARE(next.state(), QProcess::Running);
}

void TestSingleInstance::installerSecondStartExitsAndKilledOneIsReplaced()
{
    const QString socket = socketPath(installerId);

    QProcess &first = startInstaller();
    // The installer is not asked for output, so its socket shows when it is ready. Checking the
    // state as well ends the wait early if it dies, and the next line then reports that.
    QTRY_VERIFY_WITH_TIMEOUT(acceptsConnections(socket) || first.state() != QProcess::Running, generousMs);
    QCOMPARE(first.state(), QProcess::Running);

    QElapsedTimer elapsed;
    elapsed.start();
    QProcess &second = startInstaller();
    QVERIFY(second.waitForFinished(generousMs));
    qInfo() << "installer's second start ended after" << elapsed.elapsed() << "ms";
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);

    first.kill();
    QVERIFY(first.waitForFinished(generousMs));
    // Confirms that nobody listens any more, so the connection awaited below can only come from
    // the next installer.
    QVERIFY(!acceptsConnections(socket));

    QProcess &next = startInstaller();
    QTRY_VERIFY_WITH_TIMEOUT(acceptsConnections(socket) || next.state() != QProcess::Running, generousMs);
    QCOMPARE(next.state(), QProcess::Running);
    QProcess &later = startInstaller();
    QVERIFY(later.waitForFinished(generousMs));
    QCOMPARE(later.exitCode(), 0);
    QCOMPARE(next.state(), QProcess::Running);

    // The installer has no quiet way out; its files go with the private folder.
    next.kill();
    QVERIFY(next.waitForFinished(generousMs));
}

// The test itself shows no window, but its processes and sockets need an application object, which
// this main provides without a display.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
