/*
 * Drives APIController through a small subclass whose actions end in different ways: without a
 * result, with text, JSON or bytes, with an error, or deferred. The helper run() builds a request,
 * passes it with a member function pointer to the controller and returns the APIResult. A deferred
 * action returns a pending handle instead of data; the test gives that handle a resumer, and
 * finish() then completes the action on the request the resumer supplies.
 */
#include <optional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "web/apicontroller.h"
#include "web/apierror.h"
#include "web/webrequest.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Q_OBJECT in a source file needs the generated moc file included at the end of that same
    // file.
    class SampleController final : public APIController
    {
        Q_OBJECT

    public:
        using APIController::APIController;

    public:
        void silentAction() {}
        void textAction() { setResult(params().value(u"text"_s)); }
        void jsonAction() { setResult(QJsonObject {{u"files"_s, data().size()}}); }
        void listAction() { setResult(QJsonArray {1, 2}); }
        void bytesAction() { setResult("raw"_ba, u"application/x-bittorrent"_s, u"a.torrent"_s); }
        void bytesThenTextAction()
        {
            setResult("raw"_ba, u"image/png"_s, u"a.png"_s);
            setResult(u"text"_s);
        }
        // Both names are required together, so a request with just one of them is refused.
        void requireAction() { requireParams({u"hash"_s, u"id"_s}); }
        void conflictAction() { throw APIError(APIErrorType::Conflict, u"busy"_s); }
        void deferAction() { m_pending = deferResult(); }

        // Completes the deferred action with what the request it is resumed on holds.
        void finish()
        {
            // The lambda reads params() when it is run, not when the action was deferred, so it
            // sees the request of the resumed step.
            finishPending(m_pending, [this] { setResult(params().value(u"text"_s)); });
        }

    private:
        // Keeps the handle from deferAction() until finish(), which therefore has to come second.
        std::shared_ptr<APIPendingResult> m_pending;
    };

    using Params = QHash<QString, QString>;

    // The request is a local that ends with this call, so an action finished later needs a new
    // one. APIController::action turns the subclass member pointer into the form that the base
    // class run() takes.
    APIResult run(SampleController &controller, void (SampleController::*action)(), const Params &params = {}
            , const QList<Http::UploadedFile> &files = {})
    {
        WebRequest request;
        request.params = params;
        request.request.files = files;
        return controller.run(APIController::action(action), request);
    }

    APIErrorType errorOf(SampleController &controller, void (SampleController::*action)(), const Params &params = {})
    {
        try
        {
            run(controller, action, params);
        }
        catch (const APIError &error)
        {
            return error.type();
        }
        // Reached only when the action did not throw. ADD_FAILURE is used because FAIL returns
        // without a value and cannot stand in a function that returns one; the value below merely
        // satisfies the return type.
        ADD_FAILURE() << "no APIError";
        return APIErrorType::AccessDenied;
    }
}

TEST(APIControllerTest, RunsTheActionItIsGivenOnTheRequest)
{
    SampleController controller {nullptr};

    // An action that sets no result leaves an invalid QVariant, which differs from an empty
    // string.
    EXPECT_FALSE(run(controller, &SampleController::silentAction).data.isValid());
    EXPECT_EQ(run(controller, &SampleController::textAction, {{u"text"_s, u"hi"_s}}).data, QVariant(u"hi"_s));

    // Parts of one name are each handed on.
    const APIResult json = run(controller, &SampleController::jsonAction, {}, {{u"a"_s, {}, "1"_ba}, {u"a"_s, {}, "2"_ba}});
    EXPECT_EQ(json.data.toJsonDocument().object().value(u"files"_s).toInt(), 2);
    EXPECT_TRUE(run(controller, &SampleController::listAction).data.toJsonDocument().isArray());
}

TEST(APIControllerTest, RequireParamsChecksPresenceOnly)
{
    SampleController controller {nullptr};
    // Here the empty hash is accepted and the absent id causes the error; the next line leaves out
    // hash instead. With both present but empty, the last check passes.
    EXPECT_EQ(errorOf(controller, &SampleController::requireAction, {{u"hash"_s, u""_s}}), APIErrorType::BadParams);
    EXPECT_EQ(errorOf(controller, &SampleController::requireAction, {{u"id"_s, u"1"_s}}), APIErrorType::BadParams);
    EXPECT_NO_THROW(run(controller, &SampleController::requireAction, {{u"hash"_s, u""_s}, {u"id"_s, u""_s}}));
}

TEST(APIControllerTest, ByteResultDetailsDoNotLeakIntoTheNextCall)
{
    SampleController controller {nullptr};

    const APIResult bytes = run(controller, &SampleController::bytesAction);
    EXPECT_EQ(bytes.data, QVariant("raw"_ba));
    EXPECT_EQ(bytes.mimeType, u"application/x-bittorrent"_s);
    EXPECT_EQ(bytes.filename, u"a.torrent"_s);

    // Reusing the same controller is the point: a new one could not show a MIME type or file name
    // left over from the bytes before.
    const APIResult text = run(controller, &SampleController::textAction, {{u"text"_s, u"x"_s}});
    EXPECT_TRUE(text.mimeType.isEmpty());
    EXPECT_TRUE(text.filename.isEmpty());

    // Within one action a later text result replaces only the data.
    const APIResult mixed = run(controller, &SampleController::bytesThenTextAction);
    EXPECT_EQ(mixed.data, QVariant(u"text"_s));
    EXPECT_EQ(mixed.mimeType, u"image/png"_s);
    EXPECT_EQ(mixed.filename, u"a.png"_s);
}

TEST(APIControllerTest, ErrorsOfTheActionPassThrough)
{
    SampleController controller {nullptr};
    try
    {
        run(controller, &SampleController::conflictAction);
        // FAIL returns from the test rather than throwing, so the handler below does not catch it.
        FAIL() << "no error";
    }
    catch (const APIError &error)
    {
        EXPECT_EQ(error.type(), APIErrorType::Conflict);
        EXPECT_EQ(error.message(), u"busy"_s);
    }
}

TEST(APIControllerTest, ADeferredActionEndsOnTheRequestItIsResumedOn)
{
    SampleController controller {nullptr};
    const APIResult deferred = run(controller, &SampleController::deferAction, {{u"text"_s, u"first"_s}});
    // The handle is dereferenced further down, so the test must stop here if there is none.
    ASSERT_TRUE(deferred.pending);
    EXPECT_FALSE(deferred.data.isValid());

    // Other requests are served in the meantime; they leave nothing behind.
    EXPECT_EQ(run(controller, &SampleController::textAction, {{u"text"_s, u"other"_s}}).data, QVariant(u"other"_s));

    // Stays empty unless the resumer is called, which tells a step that never ran from one without
    // data.
    std::optional<APIResult> answer;
    // The step runs the rest of the action on the request passed to it and returns the result. The
    // lambda writes to a local by reference, so it must be called before this test returns.
    deferred.pending->setResumer([&answer](const APIPendingResult::RequestStep &step)
    {
        WebRequest resumed;
        resumed.params = {{u"text"_s, u"resumed"_s}};
        answer = step(resumed);
    });
    // The resumer has to be set by now, as the answer is checked right after this call. Text was
    // "first" at the start and "other" in between; getting "resumed" proves that neither was kept.
    controller.finish();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->data, QVariant(u"resumed"_s));
    EXPECT_FALSE(answer->pending);
}

#include "apicontroller_test.moc"
