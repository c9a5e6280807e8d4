#pragma once

#include "web/apicontroller.h"

// The scope "torrents": listing torrents, adding them, running them, and
// their categories and tags.
class TorrentsController : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TorrentsController)

public:
    using APIController::APIController;

private slots:
    void countAction();
    void infoAction();
    void startAction();
    void stopAction();
    void recheckAction();
    void reannounceAction();
    void setCategoryAction();
    void createCategoryAction();
    void editCategoryAction();
    void removeCategoriesAction();
    void categoriesAction();
    void addTagsAction();
    void setTagsAction();
    void removeTagsAction();
    void createTagsAction();
    void deleteTagsAction();
    void tagsAction();
    void addAction();
    void deleteAction();
    void setAutoManagementAction();
    void setSuperSeedingAction();
    void setForceStartAction();
    void toggleSequentialDownloadAction();
    void toggleFirstLastPiecePrioAction();
};
