#pragma once
// The busy cursor while a command waits on the server: the data layer's command wait
// observer (data/CommandWait.h) that sets the application's override cursor when a wait
// begins and restores it when the wait ends.

// Installs the observer for the rest of the program's life (again: nothing more).
void showBusyCursorWhileCommandsWait();
