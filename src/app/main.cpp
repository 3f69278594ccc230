#include "app/start_up.h"

int main(int argc, char** argv) {
    return tarv::app::startUp(argc, argv);
}
