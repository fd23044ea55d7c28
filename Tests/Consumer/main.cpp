// Makes a processor through the installed module and carves an empty sequence: the module's
// entry points, its headers and the host contracts are all found through the package.
#include <cstdio>

#include <Kerfix/Kerfix.h>

int main()
{
    Kerfix::Initialize();
    hubkit::classref::InterfaceRef<Kerfix::IKerfix> processor = Kerfix::KerfixFactory::CreateKerfix();
    if (!processor) {
        std::puts("kerfix_consumer: no processor");
        return 1;
    }
    processor->Cancel();
    Kerfix::Terminate();
    std::puts("kerfix_consumer: processor made through the installed package");
    return 0;
}
