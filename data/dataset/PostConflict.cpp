/*
 * Merges three versions of a record column by column: a column this desk changed keeps its value,
 * and a column only the other desk changed takes theirs. Columns both changed to different values
 * are conflicting. A group checked together conflicts whole when each desk touched some member and
 * any member differs, so partners are not merged piecemeal.
 */
#include "PostConflict.h"

#include <algorithm>

namespace
{

bool contains(const std::vector<int> &columns, int column)
{
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

// Columns both versions changed from `asRead`, to different values.
std::vector<int> bothChangedDifferently(const RecordValues &asRead, const RecordValues &mine,
                                        const RecordValues &theirs)
{
    std::vector<int> columns;
    // All three records must have the same column count; a column both desks changed to the same
    // value is no conflict.
    for (std::size_t c = 0; c < asRead.size(); ++c)
        if (!sameValue(asRead[c], mine[c]) && !sameValue(asRead[c], theirs[c]) &&
            !sameValue(mine[c], theirs[c]))
            columns.push_back(static_cast<int>(c));
    return columns;
}

// A group of columns that belong together conflicts as a whole when each desk changed one
// of it and the two versions of the group differ.
bool groupConflicts(const std::vector<int> &group, const std::vector<int> &mineChanged,
                    const std::vector<int> &theirsChanged, const RecordValues &mine,
                    const RecordValues &theirs)
{
    const auto in = [&](const std::vector<int> &changed) {
        return std::any_of(group.begin(), group.end(), [&](int c) { return contains(changed, c); });
    };
    const bool differ =
        std::any_of(group.begin(), group.end(), [&](int c) { return !sameValue(mine[c], theirs[c]); });
    // Example: group {2,3}, this desk changed 2, the other changed 3: both touched the group and
    // column 2 differs, so both columns conflict.
    return in(mineChanged) && in(theirsChanged) && differ;
}

} // namespace

ThreeWayMerge mergeVersions(const WriteTarget &target, const RecordValues &asRead, const RecordValues &mine,
                            const RecordValues &theirs)
{
    const std::vector<int> mineChanged = changedColumns(asRead, mine);
    const std::vector<int> theirsChanged = changedColumns(asRead, theirs);
    ThreeWayMerge merge;
    merge.conflicting = bothChangedDifferently(asRead, mine, theirs);
    for (const std::vector<int> &group : target.checkedTogether)
        if (groupConflicts(group, mineChanged, theirsChanged, mine, theirs))
            merge.conflicting.insert(merge.conflicting.end(), group.begin(), group.end());
    // Groups may overlap each other and the first list, so sorting and removing duplicates leaves
    // each column once, ascending.
    std::sort(merge.conflicting.begin(), merge.conflicting.end());
    merge.conflicting.erase(std::unique(merge.conflicting.begin(), merge.conflicting.end()),
                            merge.conflicting.end());

    merge.merged = mine;
    // Conflicting columns keep this desk's value in `merged`, even one only the other desk
    // changed, as a group partner can be.
    for (std::size_t c = 0; c < mine.size(); ++c)
        if (!contains(mineChanged, int(c)) && !contains(merge.conflicting, int(c)))
            merge.merged[c] = theirs[c];
    return merge;
}
