#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QVariant>

struct APIResult;
struct WebRequest;

// The result of an action that answers later, once work done off the main
// thread is over. The caller of the action sets the resumer; the action then
// calls it with the step that completes it, for the caller to run in the
// restored context of the request.
class APIPendingResult
{
public:
    // The step sets the result or throws APIError.
    using Step = std::function<APIResult ()>;
    // A step that works on the request as restored for the answer.
    using RequestStep = std::function<APIResult (WebRequest &request)>;
    using Resumer = std::function<void (const RequestStep &step)>;

    void setResumer(Resumer resumer)
    {
        m_resumer = std::move(resumer);
    }

    void resume(const Step &step) const;

    void resumeOn(const RequestStep &step) const
    {
        if (m_resumer)
            m_resumer(step);
    }

private:
    Resumer m_resumer;
};

// What an action produced: nothing, a text, a JSON document or bytes with
// their content type and an optional download name; or, from an action that
// answers later, only the pending result.
struct APIResult
{
    QVariant data;
    QString mimeType;
    QString filename;
    std::shared_ptr<APIPendingResult> pending;
};

inline void APIPendingResult::resume(const Step &step) const
{
    resumeOn([&step](WebRequest &) { return step(); });
}
