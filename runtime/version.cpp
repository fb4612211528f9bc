// Version constraints of registered runtimes (portable).
