#pragma once

#include <QSet>
#include <QStringList>

// A set of ids that remembers the order in which they were chosen.
class OrderedSelection {
public:
    bool contains(const QString& id) const { return _set.contains(id); }
    // Adds the id, or removes it when it is there; true when it is chosen afterwards.
    bool toggle(const QString& id) {
        if (_set.remove(id)) {
            _ids.removeOne(id);
            return false;
        }
        _set.insert(id);
        _ids.append(id);
        return true;
    }
    void add(const QString& id) {
        if (!_set.contains(id)) {
            _set.insert(id);
            _ids.append(id);
        }
    }
    void clear() {
        _set.clear();
        _ids.clear();
    }
    const QStringList& ids() const { return _ids; }
    int size() const { return static_cast<int>(_ids.size()); }
    bool isEmpty() const { return _ids.isEmpty(); }

private:
    QStringList _ids;
    QSet<QString> _set;
};
