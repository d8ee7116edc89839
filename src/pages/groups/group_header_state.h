#pragma once

#include <QString>

#include "libso/core_api_chat.h"

// The group header's edit mode without pixels: the texts being edited, the name and description
// they are compared with, and the one body a save sends. The comparison base is the name the group
// was loaded with (the opener's name until then) and, after a save, the saved name, so Cancel never
// brings back a name that was already replaced and Save never resends it.
class GroupHeaderState {
public:
    static constexpr int kNameBudget = 48;
    static constexpr int kDescriptionBudget = 3072;

    explicit GroupHeaderState(QString passedName = {});

    // A successful load: the loaded name becomes the base when it is not empty and the description
    // is the loaded one. Outside edit mode the fields follow and an unsaved avatar is dropped; in edit
    // mode the fields and the unsaved avatar stay as the user left them.
    void loaded(const QString& groupName, const QString& description, bool editing);
    // A save went through with `change`: its name is the new base.
    void saved(const CoreApi::Chat::GroupInfoChange& change);
    // Back to what was loaded.
    void cancel();

    bool hasChanges() const;
    // The save body: only the keys that changed ("group_name" only when not blank).
    CoreApi::Chat::GroupInfoChange change(const QString& localGroupId) const;

    const QString& baseName() const { return _baseName; }
    const QString& loadedDescription() const { return _loadedDescription; }

    // The texts the fields hold, and an uploaded avatar not saved yet (empty: none).
    QString name;
    QString description;
    QString newAvatarUrl;

private:
    QString _baseName;
    QString _loadedDescription;
};
