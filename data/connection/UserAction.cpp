#include "UserAction.h"

namespace
{
thread_local UserAction *current = nullptr;
}

UserAction::UserAction() : m_outer(current)
{
    current = this;
}

UserAction::~UserAction()
{
    // A nested action that ran commands (a search on a modal form the outer handler
    // showed) stands between the outer handler's commands and what it does afterwards:
    // that counts afresh.
    if (m_outer && m_first)
        m_outer->m_first.reset();
    current = m_outer;
}

std::shared_ptr<CommandBudget> UserAction::budgetForCommand(std::chrono::milliseconds loginTimeout,
                                                            std::chrono::milliseconds commandTimeout)
{
    if (!current)
        return std::make_shared<CommandBudget>(loginTimeout, commandTimeout);
    if (!current->m_first) {
        current->m_first = std::make_shared<CommandBudget>(loginTimeout, commandTimeout);
        return current->m_first;
    }
    return current->m_first->nextCommand();
}

void UserAction::startAfresh()
{
    if (current)
        current->m_first.reset();
}
