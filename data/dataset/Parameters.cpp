/*
 * Finds the query's parameters by name, ignoring case, and rebuilds the list when the SQL's names
 * change, carrying over values already assigned.
 */
#include "Parameters.h"

#include "Exceptions.h"

TParameter *TParameters::FindParam(const QString &name)
{
    for (TParameter &p : m_params)
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

const TParameter *TParameters::FindParam(const QString &name) const
{
    // The const overload reuses the same search; nothing is changed through the result.
    return const_cast<TParameters *>(this)->FindParam(name);
}

TParameter &TParameters::ParamByName(const QString &name)
{
    if (TParameter *p = FindParam(name))
        return *p;
    throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

void TParameters::takeNames(const QStringList &names)
{
    std::vector<TParameter> taken;
    taken.reserve(static_cast<std::size_t>(names.size()));
    for (const QString &name : names) {
        TParameter parameter(name);
        // The lookup runs on the old list, untouched until the end, so values survive any
        // reordering of names.
        if (const TParameter *old = FindParam(name))
            parameter.setValue(old->Value());
        taken.push_back(std::move(parameter));
    }
    m_params = std::move(taken);
}
