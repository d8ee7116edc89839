/*
 * Holds a group header's edit state as plain strings: the texts the user edits, and the name and
 * description they are measured against. Loads and saves move that base and cancel restores from
 * it. hasChanges and change make the same comparisons of the trimmed field texts against it, so
 * they agree on what a save would send.
 */
#include "pages/groups/group_header_state.h"

// name is declared before _baseName, so it copies passedName before the move into _baseName
// empties it.
GroupHeaderState::GroupHeaderState(QString passedName) : name(passedName), _baseName(std::move(passedName)) {}

void GroupHeaderState::loaded(const QString& groupName, const QString& description, bool editing) {
    // An empty loaded name keeps the previous base, so a load without a name never blanks the
    // header.
    if (!groupName.isEmpty()) {
        _baseName = groupName;
    }
    _loadedDescription = description;
    // While editing, the load was someone else's change (a member joined, a role moved): what the
    // user picked or typed stays until saved or cancelled.
    if (!editing) {
        newAvatarUrl.clear();
        name = _baseName;
        this->description = description;
    }
}

void GroupHeaderState::saved(const CoreApi::Chat::GroupInfoChange& change) {
    if (change.groupName && !change.groupName->isEmpty()) {
        _baseName = *change.groupName;
    }
    if (change.description) {
        _loadedDescription = *change.description;
    }
    // A save always resets the name field to the base: a blank name, which change() never sends,
    // snaps back to the current name.
    name = _baseName;
}

void GroupHeaderState::cancel() {
    newAvatarUrl.clear();
    name = _baseName;
    description = _loadedDescription;
}

bool GroupHeaderState::hasChanges() const {
    if (!newAvatarUrl.isEmpty()) {
        return true;
    }
    if (description.trimmed() != _loadedDescription) {
        return true;
    }
    const QString trimmed = name.trimmed();
    return !trimmed.isEmpty() && trimmed != _baseName;
}

CoreApi::Chat::GroupInfoChange GroupHeaderState::change(const QString& localGroupId) const {
    CoreApi::Chat::GroupInfoChange c;
    c.localGroupId = localGroupId;
    if (!newAvatarUrl.isEmpty()) {
        c.avatarUrl = newAvatarUrl;
    }
    const QString d = description.trimmed();
    if (d != _loadedDescription) {
        c.description = d;
    }
    const QString n = name.trimmed();
    if (!n.isEmpty() && n != _baseName) {
        c.groupName = n;
    }
    return c;
}
