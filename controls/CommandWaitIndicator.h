#pragma once
// What the user meets while a command waits on the server (the data layer's command wait
// observer, data/connection/CommandWait.h): the program's windows keep repainting, but no
// keystroke, click or timer of theirs reaches the forms until the command ends (a command
// is modal); after a moment the busy cursor shows, and Escape then cancels the command.

// Installs the indicator for the rest of the program's life (again: nothing more).
void installCommandWaitIndicator();
