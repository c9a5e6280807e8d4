#pragma once

#include "web/apicontroller.h"

// The scope "rss": the tree of feeds and folders, their articles and read
// marks, refreshing, and the automatic download rules with a preview of the
// articles a rule would take.
class RSSController : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RSSController)

public:
    using APIController::APIController;

public:
    // The actions; the action table routes requests to them.
    void addFolderAction();
    void addFeedAction();
    void setFeedURLAction();
    void removeItemAction();
    void moveItemAction();
    void itemsAction();
    void markAsReadAction();
    void refreshItemAction();
    void setRuleAction();
    void renameRuleAction();
    void removeRuleAction();
    void rulesAction();
    void matchingArticlesAction();
};
