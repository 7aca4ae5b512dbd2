#include "platform/host.h"

int main() { return WinMain(nullptr, nullptr, nullptr, 0); }
