// Guards the RTKLIB ABI: the header fetched at set-up must describe the
// structs exactly as the installed library lays them out, or every call
// corrupts memory.
#include "foundation/rtklibapi.h"

#include <QtTest>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

class TestRtklibAbi : public QObject
{
    Q_OBJECT
private slots:
    void structSizesMatchLibrary();
    void mt1005RoundTrip();
    void geoidModel();
};

void TestRtklibAbi::structSizesMatchLibrary()
{
    // sizeof sees only the header, so the library's own size is pinned here as a number; different
    // array limits in the header would change the result.
    QCOMPARE(sizeof(rtcm_t), size_t(1017336));

    // RTLD_NOLOAD gives a handle only for a library already in the process, so the copy measured
    // is the one these tests call; the fixed path is the fallback.
    void *handle = dlopen("libRTKLib.so", RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        handle = dlopen("/usr/lib/libRTKLib.so", RTLD_NOW);
    QVERIFY(handle);
    void *sym = dlsym(handle, "prcopt_default");
    QVERIFY(sym);
    Dl_info info;
    ElfW(Sym) *entry = nullptr;
    // RTLD_DL_SYMENT yields the symbol's ELF entry, whose st_size is the size prcopt_default had
    // when the library was built.
    QVERIFY(dladdr1(sym, &info, reinterpret_cast<void **>(&entry), RTLD_DL_SYMENT));
    QVERIFY(entry);
    QCOMPARE(size_t(entry->st_size), sizeof(prcopt_t));
}

void TestRtklibAbi::mt1005RoundTrip()
{
    static rtcm_t enc, dec; // large: keep off the stack
    memset(&enc, 0, sizeof enc);
    memset(&dec, 0, sizeof dec);
    QVERIFY(init_rtcm(&enc));
    QVERIFY(init_rtcm(&dec));
    enc.staid = 1234;
    enc.sta.pos[0] = 4331297.3480;
    enc.sta.pos[1] = 567555.6390;
    enc.sta.pos[2] = 4633133.7280;
    QVERIFY(gen_rtcm3(&enc, 1005, 0, 0));
    QVERIFY(enc.nbyte > 0);
    int ret = 0;
    // The decoder takes one byte per call and reports a message at the byte that completes it, so
    // ret must hold the last call's result: 5, station data.
    for (int i = 0; i < enc.nbyte; ++i)
        ret = input_rtcm3(&dec, enc.buff[i]);
    QCOMPARE(ret, 5);
    QCOMPARE(dec.staid, 1234);
    // Message 1005 carries coordinates in steps of 0.1 mm, so they are compared within 1 mm.
    QVERIFY(qAbs(dec.sta.pos[0] - 4331297.3480) < 1e-3);
    QVERIFY(qAbs(dec.sta.pos[2] - 4633133.7280) < 1e-3);
    free_rtcm(&enc);
    free_rtcm(&dec);
}

void TestRtklibAbi::geoidModel()
{
    QVERIFY(opengeoid(0, ""));
    const double pos[2] = {47.0 * D2R, 8.0 * D2R};
    const double h = geoidh(pos);
    QVERIFY2(qAbs(h - 48.39) < 0.5, qPrintable(QString::number(h)));
    closegeoid();
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRtklibAbi)
#include "tst_abi.moc"
