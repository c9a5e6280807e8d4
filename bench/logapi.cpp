// The "log/main" action over a full ring of 20,000 messages, as a client polls
// it: a full answer (no last known id) and an incremental one (the ten newest
// messages), each from the controller's call to the compact JSON text the web
// application sends. Beside them, measured in the same run, the reference:
// the same 20,000 records, already copied out, turned into a JSON array and
// serialised with QJsonDocument directly. Prints the median of each and the
// ratio of the full answer to the reference.
//
// Usage: bench_logapi [rounds]

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "benchresult.h"
#include "core/logger.h"
#include "web/api/logcontroller.h"
#include "web/webrequest.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const int DEFAULT_ROUNDS = 30;
    const int NEW_MESSAGES = 10;

    // Median wall time of one call, in microseconds; the byte count of the
    // last answer keeps the work from being optimised away and is printed.
    double medianMicroseconds(const int rounds, const std::function<qsizetype ()> &call, qsizetype &bytes)
    {
        std::vector<double> times;
        times.reserve(rounds);
        for (int i = 0; i < rounds; ++i)
        {
            QElapsedTimer timer;
            timer.start();
            bytes = call();
            times.push_back(timer.nsecsElapsed() / 1000.0);
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }

    qsizetype answerSize(LogController &controller, const QHash<QString, QString> &params)
    {
        WebRequest request;
        request.params = params;
        return controller.run(APIController::action(&LogController::mainAction), request)
                .data.toJsonDocument().toJson(QJsonDocument::Compact).size();
    }

    qsizetype referenceSize(const QList<Log::Msg> &messages)
    {
        QJsonArray array;
        for (const Log::Msg &msg : messages)
        {
            array.append(QJsonObject {{u"id"_s, msg.id}, {u"message"_s, msg.message}
                , {u"timestamp"_s, msg.timestamp}, {u"type"_s, static_cast<int>(msg.type)}});
        }
        return QJsonDocument(array).toJson(QJsonDocument::Compact).size();
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};
    const int rounds = (argc > 1) ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : DEFAULT_ROUNDS;

    Logger::initInstance();
    // More than the ring holds, of the lengths and kinds the program logs.
    const QList<Log::MsgType> types {Log::Normal, Log::Info, Log::Normal, Log::Warning, Log::Normal, Log::Critical};
    const int total = Logger::MAX_LOG_MESSAGES + 500;
    for (int i = 0; i < total; ++i)
    {
        Logger::instance()->addMessage(u"Torrent added. Torrent: \"Some.Linux.Distribution.%1.iso\". Save path: \"/srv/downloads\""_s
            .arg(i), types[i % types.size()]);
    }
    const QList<Log::Msg> held = Logger::instance()->getMessages();
    const QString lastKnownId = QString::number(total - 1 - NEW_MESSAGES);

    LogController controller {nullptr};
    qsizetype fullBytes = 0;
    qsizetype incrementalBytes = 0;
    qsizetype referenceBytes = 0;
    // Warm-up: the first calls pay for allocations the later ones reuse.
    answerSize(controller, {});
    referenceSize(held);

    const double reference = medianMicroseconds(rounds, [&held] { return referenceSize(held); }, referenceBytes);
    const double full = medianMicroseconds(rounds, [&controller] { return answerSize(controller, {}); }, fullBytes);
    const double incremental = medianMicroseconds(rounds, [&controller, &lastKnownId]
    {
        return answerSize(controller, {{u"last_known_id"_s, lastKnownId}});
    }, incrementalBytes);

    std::printf("log/main over a full ring of %lld messages, median of %d rounds\n"
        , static_cast<long long>(held.size()), rounds);
    std::printf("  reference, QJsonDocument of the records: %10.1f us  (%lld bytes)\n"
        , reference, static_cast<long long>(referenceBytes));
    std::printf("  full answer:                              %10.1f us  (%lld bytes)  ratio to reference %.2f\n"
        , full, static_cast<long long>(fullBytes), (full / reference));
    std::printf("  incremental answer (%d new):              %10.1f us  (%lld bytes)  ratio to reference %.4f\n"
        , NEW_MESSAGES, incremental, static_cast<long long>(incrementalBytes), (incremental / reference));

    BenchResult::report("logapi", "log/main, full answer", full, "us", reference, BenchResult::Better::Lower);
    BenchResult::report("logapi", "log/main, incremental answer", incremental, "us", reference, BenchResult::Better::Lower);
    Logger::freeInstance();
    return 0;
}
