// The navigation car in frames: the style car icon, store images and 3-D car
// frames, the host's image, the 3-D model, the speed logo and the compass,
// probed in the pixels of the view's surface; what they leave in the image
// group and the view's collision control.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/map/basemap/navi/CollisionControl.h"
#include "car_fixture.h"

using namespace carnavitest;
using namespace _tavmo_framework;

namespace {

constexpr int kCentre = kSize / 2;
const Rgba kBlack{0, 0, 0, 255};

class CarDraw : public CarFrame {
protected:
    // The pixels near c in row y (downwards) and column x.
    static int Wide(const Pixels& p, Rgba c) { return p.RowCount(kCentre, c); }
    static int High(const Pixels& p, Rgba c) {
        int n = 0;
        for (int y = 0; y < kSize; ++y) n += Pixels::Near(p.At(kCentre, y), c) ? 1 : 0;
        return n;
    }
    // A directory under the storage root for model files, of this process
    // (test programs of other checkouts share the root).
    static std::string ModelDir() {
        const std::string dir = FileLogger::storageRoot() + "/car_draw_models_" + std::to_string(getpid());
        mkdir(dir.c_str(), 0755);
        return dir;
    }
    static void WriteFile(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    // A user model: a cube of width w and height h in colour (r, g, b).
    static ModelData Cube(const std::string& name, float w, float h, float r, float g, float b) {
        WriteFile(ModelDir() + "/" + name + ".obj", CubeObj(w, h, name + ".mtl"));
        WriteFile(ModelDir() + "/" + name + ".mtl", PaintMtl(r, g, b));
        ModelData d;
        d.directory = ModelDir();
        d.file = name + ".obj";
        d.material = name + ".mtl";
        d.type = 1;
        return d;
    }
    static NaviDIYImageManager* Store() { return NaviDIYImageManager::getInstance(); }
    void AddStore(const CVString& key, int w, int h, Rgba c) {
        std::vector<unsigned char> png = PngBytes(w, h, c);
        ASSERT_EQ(1, Store()->SetImageSource(1, 1, png.data(), static_cast<unsigned>(png.size()), 1, key));
    }
};

}  // namespace

TEST_F(CarDraw, TheStyleCarIsAQuadOfItsImageSizeOnTheCar) {
    const Rgba red{255, 0, 0, 255};
    styles.Add(401, 60, 40, red);
    CollisionControl* cc = C()->GetCollisionControl();
    ASSERT_NE(nullptr, cc);
    layer->SetCollisionControl(cc, 91);
    const Pixels p = Frame(Status(2));
    EXPECT_NEAR(60, Wide(p, red), 1);
    EXPECT_NEAR(40, High(p, red), 1);
    EXPECT_TRUE(Pixels::Near(p.At(kCentre - 29, kCentre), red));
    EXPECT_TRUE(Pixels::Near(p.At(kCentre + 29, kCentre + 19), red));
    EXPECT_TRUE(Pixels::Near(p.At(kCentre + 32, kCentre), kBlack));
    EXPECT_EQ(0, car->DiyImageInUse());
    // The car's position and drawn size reached the view's collision control.
    CMapStatus s = C()->GetMapStatus(0);
    EXPECT_EQ(1, cc->IntersectingWithCar(s, CVRect(kCentre - 2, kCentre + 2, kCentre + 2, kCentre - 2), Engine()));
    EXPECT_EQ(0, cc->IntersectingWithCar(s, CVRect(10, 20, 20, 10), Engine()));
    layer->SetCollisionControl(nullptr, 0);
}

TEST_F(CarDraw, AFreeCarAwayFromTheCentreStandsWhereTheCameraProjectsIt) {
    // A free car 90 units north and 40 east of the centre: the quad's
    // middle is the camera's own projection of that point, also in tilted
    // views (where moving the car changes its depth).
    const Rgba red{255, 0, 0, 255};
    styles.Add(401, 20, 20, red);
    // The view is flat again after the test, whatever fails.
    struct Flat {
        ~Flat() {
            CMapStatus s = C()->GetMapStatus(0);
            s.overlooking = 0.0f;
            C()->SetMapStatus(s, 0, 0, 0);
        }
    } flat;
    const float tilts[] = {0.0f, -30.0f, -50.0f};
    for (float tilt : tilts) {
        SCOPED_TRACE(testing::Message() << "tilt " << tilt);
        CMapStatus view = C()->GetMapStatus(0);
        view.level = 18.0f;
        view.overlooking = tilt;
        C()->SetMapStatus(view, 0, 0, 0);
        CMapStatus at = C()->GetMapStatus(0);
        at.centerX += 40.0;
        at.centerY += 90.0;
        CVBundle free;
        free.SetBool(CVString("car_free"), true);
        layer->SetNaviCarPos(at, 0, 0, free);
        const Pixels p = Frame(Status(2));
        int left = kSize, right = -1, top = kSize, bottom = -1;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (Pixels::Near(p.At(x, y), red)) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        ASSERT_LE(left, right) << "no car drawn";
        float sx = 0.0f, sy = 0.0f;
        ASSERT_TRUE(Engine()->m_camera->world2Screen(40.0f, 90.0f, 0.0f, sx, sy));
        EXPECT_NEAR(sx, (left + right) / 2.0f, 1.5f);
        EXPECT_NEAR(sy, (top + bottom) / 2.0f, 1.5f);
    }
}

TEST_F(CarDraw, TheStyleIconFollowsModeGpsAndDensity) {
    const struct {
        int mode, gps, vdr, night, ipo;
        float dpi;
        int id;
        float scale;
    } rows[] = {
        {1, 0, 0, 0, 0, 2.0f, 398, 0.667f},  {1, 0, 0, 0, 0, 1.0f, 397, 1.0f},   {1, 1, 1, 0, 0, 2.0f, 1178, 0.667f},
        {1, 1, 0, 1, 0, 1.0f, 403, 1.0f},    {3, 1, 0, 0, 0, 2.0f, 394, 0.667f}, {3, 0, 0, 0, 0, 1.0f, 397, 1.0f},
        {1, 1, 0, 0, 1, 1.0f, 401, 2.5f},    {5, 1, 0, 0, 0, 2.0f, 401, 1.0f},
        {0, 1, 0, 0, 0, 1.0f, 393, 1.0f},  // mode 0 asks 0, which falls back to 393
    };
    for (int id : {393, 394, 397, 398, 401, 403, 1178}) styles.Add(id, 90, 60, Rgba{0, 0, 255, 255});
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " dpi " << row.dpi << " id " << row.id);
        Engine()->m_camera->setDpiScale(row.dpi);
        ASSERT_EQ(1, LoadCar("{\"gps\":" + std::to_string(row.gps) + ",\"vdr_mode\":" + std::to_string(row.vdr) +
                             ",\"use_ipo_car\":" + std::to_string(row.ipo) + "}"));
        styles.asked.clear();
        CMapStatus s = Status(row.mode);
        s.naviStatus.words[6] = row.night;
        Frame(s);
        EXPECT_EQ(1, styles.asked[row.id]);
        EXPECT_EQ(static_cast<int>(90 * row.scale), car->CarSize().width);
        EXPECT_EQ(static_cast<int>(60 * row.scale), car->CarSize().height);
        layer->ClearResCache();
    }
}

TEST_F(CarDraw, TheSpeedLogoTakesTheSetOfTheSpeedLimit) {
    // Base 110 (drawn 100), arrow 84 (60), plate 56 x 14 (40 x 10) below.
    const struct {
        int base, arrow, plate;
        Rgba colour;
    } sets[] = {{1026, 406, 408, {0, 0, 200, 255}}, {1027, 407, 409, {200, 0, 0, 255}}};
    for (const auto& set : sets) {
        styles.Add(set.base, 110, 110, set.colour);
        styles.Add(set.arrow, 84, 84, Rgba{set.colour.r, 150, set.colour.b, 255});
        styles.Add(set.plate, 56, 14, Rgba{set.colour.r, 250, set.colour.b, 255});
    }
    const struct {
        const char* carbundle;
        int set;
        const char* key;
    } rows[] = {
        {"{\"gps\":1,\"originvel\":18.25,\"speed_limit\":60}", 1, "carspeed_65_red"},
        {"{\"gps\":1,\"originvel\":18.25}", 0, "carspeed_65_blue"},
        {"{\"gps\":1,\"originvel\":18.25,\"speed_limit\":60,\"speed_hide\":1}", 0, "carspeed_- -_blue"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.carbundle);
        ASSERT_EQ(1, LoadCar(row.carbundle));
        styles.asked.clear();
        const Pixels p = Frame(Status(1));
        const auto& set = sets[row.set];
        EXPECT_EQ(1, styles.asked[set.base]);
        EXPECT_EQ(1, styles.asked[set.arrow]);
        EXPECT_EQ(1, styles.asked[set.plate]);
        EXPECT_NE(nullptr, layer->GetImageFromGroup(CVString(row.key)));
        EXPECT_TRUE(Pixels::Near(p.At(kCentre - 42, kCentre), set.colour)) << "the base";
        EXPECT_TRUE(Pixels::Near(p.At(kCentre - 27, kCentre + 14), Rgba{set.colour.r, 150, set.colour.b, 255}))
            << "the arrow";
        EXPECT_TRUE(Pixels::Near(p.At(kCentre - 15, kCentre + 22), Rgba{set.colour.r, 250, set.colour.b, 255}))
            << "the plate";
        EXPECT_EQ(static_cast<int>(84 * 1.4f), car->CarSize().width) << "kind 1's image times its scale";
        layer->ClearResCache();
    }
}

TEST_F(CarDraw, StoreImagesStandForTheCarWhenEnabled) {
    const Rgba green{0, 220, 0, 255};
    styles.Add(393, 20, 20, Rgba{0, 0, 255, 255});
    AddStore(NaviDIYImageManager::CARIMAGEKEY, 128, 128, green);
    Frame(Status(1));
    EXPECT_EQ(0, car->DiyImageInUse()) << "not without its flag";
    Store()->SetImageFlag(NaviDIYImageManager::CARIMAGEKEY, 1);
    Pixels p = Frame(Status(1));
    EXPECT_EQ(1, car->DiyImageInUse());
    EXPECT_NEAR(192, Wide(p, green), 2) << "128 pixels are drawn at 1.5";
    Store()->ClearImageSource(NaviDIYImageManager::CARIMAGEKEY);
    AddStore(NaviDIYImageManager::CARIMAGEKEY, 160, 100, green);
    p = Frame(Status(1));
    EXPECT_NEAR(160, Wide(p, green), 2) << "a new image under the key is drawn, at 1.0";
}

TEST_F(CarDraw, ThreeDCarFramesAreChosenByTheViewAngle) {
    const Rgba colours[8] = {{250, 0, 0, 255},   {0, 250, 0, 255},   {0, 0, 250, 255},   {250, 250, 0, 255},
                             {0, 250, 250, 255}, {250, 0, 250, 255}, {120, 60, 0, 255},  {0, 60, 120, 255}};
    for (const Rgba& c : colours) AddStore(NaviDIYImageManager::CAR3DIMAGEKEY, 40, 40, c);
    Store()->SetImageFlag(NaviDIYImageManager::CAR3DIMAGEKEY, 1);
    const struct {
        float heading, mapRotation;
        int frame;
        float residual;
    } rows[] = {{100.0f, 10.0f, 2, 10.0f}, {5.0f, 10.0f, 7, -310.0f}, {0.0f, 0.0f, 0, 0.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.heading);
        PlaceCar(row.heading);
        CMapStatus s = Status(1);
        s.rotation = row.mapRotation;
        const Pixels p = Frame(s);
        EXPECT_EQ(CVString(("diy_icon_3dcar_" + std::to_string(row.frame)).c_str()), car->UserImageKey());
        EXPECT_FLOAT_EQ(row.residual, car->FrameResidual());
        EXPECT_EQ(1, car->Car3D());
        EXPECT_TRUE(Pixels::Near(p.At(kCentre, kCentre), colours[row.frame]));
    }
}

TEST_F(CarDraw, TheHostsImageStandsBeforeTheModel) {
    const Rgba teal{0, 160, 160, 255};
    styles.SetModel(CubeObj(100, 100), PaintMtl(0, 0, 1));
    std::vector<unsigned char> png = PngBytes(100, 100, teal);
    ASSERT_EQ(1, layer->SetCarImageToMap(1, 1, png.data(), static_cast<unsigned>(png.size()), 1));
    EXPECT_EQ(0, car->NoUserImage());
    Pixels p = Frame(Status(1));
    EXPECT_NEAR(150, Wide(p, teal), 2);
    EXPECT_EQ(CVString("user_diy_car"), car->UserImageKey());
    // Bytes that do not decode keep the image.
    std::vector<unsigned char> junk(40, 0x33);
    std::shared_ptr<_tavmo_vi::VImage> before = car->HostImage();
    EXPECT_EQ(0, layer->SetCarImageToMap(1, 1, junk.data(), static_cast<unsigned>(junk.size()), 1));
    EXPECT_EQ(before, car->HostImage());
    EXPECT_EQ(0, car->NoUserImage());
    // Format 0 clears it: the model draws again.
    EXPECT_EQ(0, layer->SetCarImageToMap(1, 1, png.data(), static_cast<unsigned>(png.size()), 0));
    EXPECT_EQ(nullptr, car->HostImage());
    EXPECT_EQ(1, car->NoUserImage());
    p = Frame(Status(1));
    EXPECT_EQ(0, Wide(p, teal));
    EXPECT_EQ(1, car->Car3D());
}

TEST_F(CarDraw, TheUsersModelIsDrawnOnTheCar) {
    styles.SetModel(CubeObj(100, 100), PaintMtl(0, 0, 1));
    Store()->SetModelData(NaviDIYImageManager::CAR3DMODELKEY, Cube("red_cube", 100, 100, 1, 0, 0));
    Pixels p = Frame(Status(1));
    EXPECT_EQ(1, car->Car3D());
    Rgba c = p.At(kCentre, kCentre);
    EXPECT_GT(c.r, c.g + 60) << "red at the footprint";
    EXPECT_GT(c.r, c.b + 60);
    EXPECT_EQ(160, car->CarSize().width) << "a cube 100 high: size 160 over its 100 units";

    // A directory outside the storage root is refused: the default (blue) model draws.
    Store()->SetModelData(NaviDIYImageManager::CAR3DMODELKEY, ModelData());
    ModelData escape = Cube("red_cube", 100, 100, 1, 0, 0);
    escape.directory = "../../etc";
    Store()->SetModelData(NaviDIYImageManager::CAR3DMODELKEY, escape);
    EXPECT_EQ(0, Store()->GetModelData(NaviDIYImageManager::CAR3DMODELKEY).type);
    p = Frame(Status(1));
    c = p.At(kCentre, kCentre);
    EXPECT_GT(c.b, c.r + 60) << "the default model";
    Store()->SetModelData(NaviDIYImageManager::CAR3DMODELKEY, ModelData());
}

TEST_F(CarDraw, TheModelsSizeFollowsItsHeight) {
    const struct {
        float height, size;
        int word4;
    } rows[] = {{320, 128, 0}, {280, 144, 0}, {200, 160, 0}, {200, 160 / 1.3f, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.height);
        Store()->SetModelData(NaviDIYImageManager::CAR3DMODELKEY,
                              Cube("cube_" + std::to_string(static_cast<int>(row.height)), 80, row.height, 0, 1, 0));
        CMapStatus s = Status(1);
        s.naviStatus.words[3] = row.word4;
        Frame(s);
        EXPECT_FLOAT_EQ(row.size, car->ModelSize());
        EXPECT_EQ(static_cast<int>(80 * (row.size / 80)), car->CarSize().width);
    }
    Store()->SetModelData(NaviDIYImageManager::CAR3DMODELKEY, ModelData());
}

TEST_F(CarDraw, TheCompassStandsAroundTheCar) {
    const Rgba dialDay{200, 100, 0, 255}, dialNight{0, 100, 200, 255};
    styles.Add(393, 10, 10, Rgba{0, 255, 0, 255});
    styles.Add(1028, 200, 200, dialDay);
    styles.Add(1029, 200, 200, dialNight);
    ASSERT_EQ(1, LoadCar("{\"gps\":0}"));
    const struct {
        int mode, word4, night;
        float f;
        Rgba dial;
        int fontEast, fontNorth;
    } rows[] = {{1, 0, 0, 1.0f, dialDay, 61, 60}, {3, 1, 0, 0.8f, dialDay, 61, 60}, {1, 0, 1, 1.0f, dialNight, 63, 62}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " word 4 " << row.word4 << " night " << row.night);
        styles.asked.clear();
        styles.fontsAsked.clear();
        CMapStatus s = Status(row.mode);
        s.naviStatus.words[3] = row.word4;
        s.naviStatus.words[6] = row.night;
        const Pixels p = Frame(s);
        EXPECT_EQ(1, styles.asked[row.night ? 1029 : 1028]);
        EXPECT_EQ(0, styles.asked[row.night ? 1028 : 1029]);
        EXPECT_EQ(3, styles.fontsAsked[row.fontEast]);
        EXPECT_EQ(1, styles.fontsAsked[row.fontNorth]);
        const int r = static_cast<int>(std::lround(100 * row.f * 0.85));
        const int dial = static_cast<int>(100 * row.f);
        // The dial between the car and the letters, none beyond it.
        EXPECT_TRUE(Pixels::Near(p.At(kCentre + r / 2 + 3, kCentre), row.dial));
        EXPECT_TRUE(Pixels::Near(p.At(kCentre + dial + 3, kCentre), kBlack));
        // The letters (east, south, west, north) stand on the 85 % circle over the dial.
        for (const auto& at : {std::make_pair(r, 0), std::make_pair(0, r), std::make_pair(-r, 0), std::make_pair(0, -r)})
            EXPECT_FALSE(Pixels::Near(p.At(kCentre + at.first, kCentre + at.second), row.dial))
                << at.first << ", " << at.second;
        layer->ClearResCache();
    }
    // After many frames each letter key holds one reference.
    for (int i = 0; i < 100; ++i) Frame(Status(1));
    const std::vector<CVString> held = car->HeldKeys();
    EXPECT_EQ(4u, held.size());
    for (const CVString& key : held) {
        ImageTextrueRes* res = layer->GetImageFromGroup(key);
        ASSERT_NE(nullptr, res);
        EXPECT_EQ(1, res->refCount);
    }
    layer->ClearResCache();
    for (const CVString& key : held) {
        ImageTextrueRes* res = layer->GetImageFromGroup(key);
        EXPECT_TRUE(res == nullptr || res->refCount == 0);
    }
}

TEST_F(CarDraw, TheLogoTurnsWithTheCarAndItsPlateWithTheMap) {
    // The view stays north-up: the status's rotation reaches the quads only.
    // Base 110 (drawn 100), arrow 84 (a 60 square: turned 45 degrees its
    // corner reaches 42 along the axes), plate 56 x 14 (40 x 10) 22 below.
    const Rgba base{200, 0, 0, 255}, arrow{200, 150, 0, 255}, plate{200, 250, 0, 255};
    styles.Add(1027, 110, 110, base);
    styles.Add(407, 84, 84, arrow);
    styles.Add(409, 56, 14, plate);
    ASSERT_EQ(1, LoadCar("{\"gps\":1,\"originvel\":18.25,\"speed_limit\":60}"));
    enum Plate { kBelow, kLeft, kUnprobed };
    const struct {
        float map, heading;
        bool arrowCorner;  // the arrow turned by an odd multiple of 45 degrees on screen
        Plate plate;       // kLeft: turned a quarter with the map
    } rows[] = {{0, 0, false, kBelow},  {0, 45, true, kBelow},  {90, 90, false, kLeft},
                {90, 135, true, kLeft}, {45, 90, false, kUnprobed}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "map " << row.map << " heading " << row.heading);
        PlaceCar(row.heading);
        CMapStatus s = Status(1);
        s.rotation = row.map;
        const Pixels p = Frame(s);
        EXPECT_TRUE(Pixels::Near(p.At(kCentre + 38, kCentre), row.arrowCorner ? arrow : base));
        if (row.plate != kUnprobed) {
            EXPECT_EQ(row.plate == kBelow, Pixels::Near(p.At(kCentre - 15, kCentre + 22), plate)) << "below";
            EXPECT_EQ(row.plate == kLeft, Pixels::Near(p.At(kCentre - 22, kCentre - 15), plate)) << "left";
        }
        layer->ClearResCache();
    }
}

TEST_F(CarDraw, TheCompassTiltsAboutTheMapsTurnedAxis) {
    // A 200 square dial under a flat view: the status's tilt folds it about
    // the map's x axis, which the map's rotation turns on screen.
    const Rgba dial{200, 100, 0, 255};
    styles.Add(393, 10, 10, Rgba{0, 255, 0, 255});
    styles.Add(1028, 200, 200, dial);
    ASSERT_EQ(1, LoadCar("{\"gps\":0}"));
    const float folded = 200.0f * std::cos(60.0f * 3.14159265f / 180.0f);
    const struct {
        float map, overlooking, wide, high;
    } rows[] = {{0, 0, 200, 200}, {0, -60, 200, folded}, {90, -60, folded, 200}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "map " << row.map << " tilt " << row.overlooking);
        CMapStatus s = Status(1);
        s.rotation = row.map;
        s.overlooking = row.overlooking;
        const Pixels p = Frame(s);
        // Row and column 25 off the centre: clear of the car and the letters.
        int high = 0;
        for (int y = 0; y < kSize; ++y) high += Pixels::Near(p.At(kCentre + 25, y), dial) ? 1 : 0;
        EXPECT_NEAR(row.wide, p.RowCount(kCentre + 25, dial), 3.0f);
        EXPECT_NEAR(row.high, high, 3.0f);
        layer->ClearResCache();
    }
}

TEST_F(CarDraw, AHiddenCarDrawsNothing) {
    styles.Add(393, 30, 30, Rgba{0, 255, 0, 255});
    styles.Add(1028, 200, 200, Rgba{200, 100, 0, 255});
    ASSERT_EQ(1, LoadCar("{\"gps\":0,\"car_hide\":1}"));
    Pixels p = Frame(Status(3));
    EXPECT_EQ(0, Wide(p, Rgba{0, 255, 0, 255}));
    EXPECT_EQ(0, Wide(p, Rgba{200, 100, 0, 255}));
    // Mode 3 draws the compass even with "compass_hide".
    ASSERT_EQ(1, LoadCar("{\"gps\":0,\"compass_hide\":1}"));
    p = Frame(Status(3));
    EXPECT_GT(Wide(p, Rgba{200, 100, 0, 255}), 100);
    p = Frame(Status(1));
    EXPECT_EQ(0, Wide(p, Rgba{200, 100, 0, 255})) << "mode 1 keeps it hidden";
}

TEST_F(CarDraw, TheRoutePassedByTheCarTurnsGrey) {
    const Rgba ahead{0, 200, 0, 255}, passed{120, 120, 120, 255};
    styles.Add(599, 8, 8, ahead);   // 598 in table 1011
    styles.Add(652, 8, 8, passed);  // 598 passed is 651, 652 in table 1011
    CMapStatus s = Status(1);
    s.level = 16.0f;
    for (int grey : {1, 0}) {
        SCOPED_TRACE(grey);
        // Across the view's centre, where the car stands, at vertex 1.
        ASSERT_EQ(1, Load("{\"version\":" + std::to_string(20 + grey) +
                          ",\"count\":1,\"bgray\":" + std::to_string(grey) +
                          ",\"shape_0\":[99900000,50000000,0,100000000,50000000,0,100100000,50000000,0],"
                          "\"index_0\":[0,1,2],\"style_0\":[0,2,598],\"node_0\":[1,2,3,4],\"shape_indices\":[0]}"));
        const Pixels p = Frame(s, 1);
        EXPECT_TRUE(Pixels::Near(p.At(kCentre + 60, kCentre), ahead));
        EXPECT_TRUE(Pixels::Near(p.At(kCentre - 60, kCentre), grey ? passed : ahead));
    }
}

TEST_F(CarDraw, SceneFiveTiltsTheCarTowardsTheGround) {
    const Rgba red{255, 0, 0, 255};
    styles.Add(401, 60, 40, red);
    // The frame's tilt reaches the car's matrix only (the view itself stays flat).
    const struct {
        int scene;
        float overlooking;
        float height;  // 40 pixels turned by the net tilt about x
    } rows[] = {
        {0, 0.0f, 40.0f},
        {5, 0.0f, 40.0f * std::cos(45.0f * 3.14159265f / 180.0f)},   // min(10, -45)
        {5, -81.0f, 40.0f * std::cos(10.0f * 3.14159265f / 180.0f)},  // 81 + min(-71, -45)
        {0, -81.0f, 40.0f * std::cos(81.0f * 3.14159265f / 180.0f)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "scene " << row.scene << " tilt " << row.overlooking);
        CMapStatus s = Status(2);
        s.naviStatus.words[12] = row.scene;
        s.overlooking = row.overlooking;
        const Pixels p = Frame(s);
        EXPECT_NEAR(row.height, High(p, red), 2.0f);
        EXPECT_NEAR(60, Wide(p, red), 1);
    }
}

TEST_F(CarDraw, SevenFramesStepByAFloatSeventhOfTheCircle) {
    for (int i = 0; i < 7; ++i) AddStore(NaviDIYImageManager::CAR3DIMAGEKEY, 20, 20, Rgba{0, 0, 250, 255});
    Store()->SetImageFlag(NaviDIYImageManager::CAR3DIMAGEKEY, 1);
    // 357 / (360 / 7) is 6.94: frame 6 (an integer step of 51 gave 7, past the last, so frame 0).
    PlaceCar(357.0f);
    Frame(Status(1));
    EXPECT_EQ(CVString("diy_icon_3dcar_6"), car->UserImageKey());
    EXPECT_NEAR(357.0f - 6 * (360.0f / 7), car->FrameResidual(), 0.001f);
}

TEST_F(CarDraw, SpeedNumbersAndLogoParameters) {
    for (int id : {1026, 1027, 406, 407, 408, 409}) styles.Add(id, 20, 20, Rgba{0, 0, 200, 255});
    const struct {
        const char* carbundle;
        const char* key;
    } rows[] = {
        {"{\"gps\":1,\"originvel\":277.89}", "carspeed_1000_blue"},  // 1000.4 km/h
        {"{\"gps\":1,\"originvel\":278.1}", "carspeed_0_blue"},      // 1001.2 km/h
        {"{\"gps\":1,\"originvel\":-5}", "carspeed_0_blue"},
        {"{\"gps\":1,\"originvel\":20,\"speed_limit\":71.9}", "carspeed_72_red"},
        {"{\"gps\":1,\"originvel\":20,\"speed_limit\":72}", "carspeed_72_blue"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.carbundle);
        ASSERT_EQ(1, LoadCar(row.carbundle));
        Frame(Status(1));
        EXPECT_NE(nullptr, layer->GetImageFromGroup(CVString(row.key)));
        const std::vector<CVString> held = car->HeldKeys();
        EXPECT_EQ(1, std::count(held.begin(), held.end(), CVString(row.key))) << "one speed number held";
    }
    const struct {
        int word4, word6;
        NL_MAP_CarLogo_DrawTexture_Enum type;
        float scale, offsetY;
        int turns;
    } params[] = {
        {0, 0, NL_MAP_CARLOGO_BASE, 1.1f, 0.0f, 1},       {0, 0, NL_MAP_CARLOGO_SPEED, 1.0f, 9.0f, 0},
        {1, 0, NL_MAP_CARLOGO_PLATE, 1.82f, -22.0f / 1.3f, 0}, {1, 1, NL_MAP_CARLOGO_ARROW, 2.093f, 0.0f, 1},
    };
    for (const auto& row : params) {
        SCOPED_TRACE(row.type);
        CMapStatus s = Status(1);
        s.naviStatus.words[3] = row.word4;
        s.naviStatus.words[5] = row.word6;
        NL_MAP_CarLogo_Draw_Param p;
        p.type = row.type;
        car->GetCarLogoDrawTextureParam(s, p);
        EXPECT_NEAR(row.scale, p.scale, 0.001f);
        EXPECT_NEAR(row.offsetY, p.offsetY, 0.01f);
        EXPECT_EQ(row.turns, p.rotateWithHeading);
    }
}

TEST_F(CarDraw, LaterFramesAskNoCacheWhileNothingChanged) {
    _tavmo_vi::CVTestClock::Reset();
    _tavmo_vi::CVTestClock::Freeze();
    const Rgba dial{200, 100, 0, 255};
    styles.Add(1027, 110, 110, Rgba{200, 0, 0, 255});
    styles.Add(407, 84, 84, Rgba{200, 150, 0, 255});
    styles.Add(409, 56, 14, Rgba{200, 250, 0, 255});
    styles.Add(1028, 200, 200, dial);
    ASSERT_EQ(1, LoadCar("{\"gps\":1,\"originvel\":18.25,\"speed_limit\":60}"));
    // The logo (under the dial) and the dial draw; the model (none in this
    // style) comes back empty.
    const auto drawsAll = [&](const Pixels& p) {
        EXPECT_EQ(1, car->CarLogoStatus());
        EXPECT_EQ(static_cast<int>(84 * 1.4f), car->CarSize().width) << "the logo's arrow";
        EXPECT_TRUE(Pixels::Near(p.At(kCentre + 45, kCentre), dial)) << "the dial";
    };
    drawsAll(Frame(Status(1)));
    const long long cacheAsks = car->TexCache().lookups(), modelAsks = car->Models().LockedLookups();
    for (int i = 0; i < 5; ++i) Frame(Status(1));
    EXPECT_EQ(cacheAsks, car->TexCache().lookups()) << "the style textures are kept";
    EXPECT_EQ(modelAsks, car->Models().LockedLookups()) << "the empty model is not asked again";

    // Each change asks again: the retry time of the model cache, the store, a cleared cache.
    _tavmo_vi::CVTestClock::Advance(ModelManager::kRetryMs);
    for (int i = 0; i < 8 && car->Models().LockedLookups() == modelAsks; ++i) Frame(Status(1));
    EXPECT_EQ(modelAsks + 1, car->Models().LockedLookups()) << "within 8 frames";
    Store()->SetImageFlag(NaviDIYImageManager::CARIMAGEKEY, 0);
    Frame(Status(1));
    EXPECT_EQ(modelAsks + 2, car->Models().LockedLookups());
    layer->ClearResCache();
    EXPECT_EQ(0, car->TexCache().size());
    drawsAll(Frame(Status(1)));
    EXPECT_EQ(4, car->TexCache().size()) << "the cleared textures are taken again";
    _tavmo_vi::CVTestClock::Reset();
}
