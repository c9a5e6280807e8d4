#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "web/apicontroller.h"
#include "web/apierror.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    class SampleController final : public APIController
    {
        Q_OBJECT

    public:
        using APIController::APIController;

    public slots:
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
        void requireAction() { requireParams({u"hash"_s, u"id"_s}); }
        void conflictAction() { throw APIError(APIErrorType::Conflict, u"busy"_s); }
    };

    APIErrorType errorOf(APIController &controller, const QString &action, const QHash<QString, QString> &params = {})
    {
        try
        {
            controller.run(action, params);
        }
        catch (const APIError &error)
        {
            return error.type();
        }
        ADD_FAILURE() << "no APIError for " << qPrintable(action);
        return APIErrorType::AccessDenied;
    }
}

TEST(APIControllerTest, RunsTheSlotNamedAfterTheAction)
{
    SampleController controller {nullptr};

    EXPECT_FALSE(controller.run(u"silent"_s, {}).data.isValid());
    EXPECT_EQ(controller.run(u"text"_s, {{u"text"_s, u"hi"_s}}).data, QVariant(u"hi"_s));

    // Parts of one name are each handed on.
    const APIResult json = controller.run(u"json"_s, {}, {{u"a"_s, {}, "1"_ba}, {u"a"_s, {}, "2"_ba}});
    EXPECT_EQ(json.data.toJsonDocument().object().value(u"files"_s).toInt(), 2);
    EXPECT_TRUE(controller.run(u"list"_s, {}).data.toJsonDocument().isArray());
}

TEST(APIControllerTest, OnlyActionSlotsAreReachable)
{
    SampleController controller {nullptr};
    // The suffix is added once, and inherited QObject slots never carry it.
    for (const QString &action : {u"missing"_s, u"textAction"_s, u"deleteLater"_s, u""_s})
        EXPECT_EQ(errorOf(controller, action), APIErrorType::NotFound) << qPrintable(action);
}

TEST(APIControllerTest, RequireParamsChecksPresenceOnly)
{
    SampleController controller {nullptr};
    EXPECT_EQ(errorOf(controller, u"require"_s, {{u"hash"_s, u""_s}}), APIErrorType::BadParams);
    EXPECT_EQ(errorOf(controller, u"require"_s, {{u"id"_s, u"1"_s}}), APIErrorType::BadParams);
    EXPECT_NO_THROW(controller.run(u"require"_s, {{u"hash"_s, u""_s}, {u"id"_s, u""_s}}));
}

TEST(APIControllerTest, ByteResultDetailsDoNotLeakIntoTheNextCall)
{
    SampleController controller {nullptr};

    const APIResult bytes = controller.run(u"bytes"_s, {});
    EXPECT_EQ(bytes.data, QVariant("raw"_ba));
    EXPECT_EQ(bytes.mimeType, u"application/x-bittorrent"_s);
    EXPECT_EQ(bytes.filename, u"a.torrent"_s);

    const APIResult text = controller.run(u"text"_s, {{u"text"_s, u"x"_s}});
    EXPECT_TRUE(text.mimeType.isEmpty());
    EXPECT_TRUE(text.filename.isEmpty());

    // Within one action a later text result replaces only the data.
    const APIResult mixed = controller.run(u"bytesThenText"_s, {});
    EXPECT_EQ(mixed.data, QVariant(u"text"_s));
    EXPECT_EQ(mixed.mimeType, u"image/png"_s);
    EXPECT_EQ(mixed.filename, u"a.png"_s);
}

TEST(APIControllerTest, ErrorsOfTheActionPassThrough)
{
    SampleController controller {nullptr};
    try
    {
        controller.run(u"conflict"_s, {});
        FAIL() << "no error";
    }
    catch (const APIError &error)
    {
        EXPECT_EQ(error.type(), APIErrorType::Conflict);
        EXPECT_EQ(error.message(), u"busy"_s);
    }
}

#include "apicontroller_test.moc"
