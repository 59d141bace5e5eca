// The rider group: the helmet model, the skinned rider (third and first
// person) with its back number, and the helmet and gear textures.
#include "bike/rig.h"

#include "datagen.h"

#include <cmath>

namespace {

// The helmet round the head point, looking along -z: shell, chin bar,
// goggles and peak.
std::string head_model()
{
    Part shell, visor;
    shell.shininess = 64;
    shell.specular = 0.7;
    visor.shininess = 96;
    visor.specular = 0.9;
    const int around = 10, rows = 6;
    const double r = 0.42;
    std::vector<std::vector<int>> grid(rows + 1);
    for (int j = 0; j <= rows; j++) {
        double lat = 3.14159265358979323846 * j / rows;  // 0 at the top
        for (int i = 0; i <= around; i++) {
            double lon = 2 * 3.14159265358979323846 * (i % around) / around;
            Vec3 n{std::sin(lat) * std::sin(lon), std::cos(lat), std::sin(lat) * std::cos(lon)};
            grid[j].push_back(shell.vertex(n * r, n, kUvPaint.u((double)i / around), kUvPaint.v(1.0 - (double)j / rows)));
        }
    }
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < around; i++)
            shell.quad(grid[j][i], grid[j][i + 1], grid[j + 1][i + 1], grid[j + 1][i]);
    box(&shell, {-0.25, -0.42, -0.5}, {0.25, -0.18, -0.2}, kUvPaint);  // chin bar
    beam(&shell, {0, 0.3, -0.3}, {0, 0.22, -0.68}, 0.5, 0.04, kUvPaint); // peak
    box(&visor, {-0.3, -0.08, -0.47}, {0.3, 0.13, -0.3}, kUvEngine);    // goggles
    return model_text({&shell, &visor});
}

// The rider model is skinned with the nine bones of the rider drawing: 0 left
// forearm (at the elbow), 1 right forearm, 2 left upper arm (at the shoulder),
// 3 right upper arm, 4 left shin (at the knee), 5 right shin, 6 left thigh (at
// the hip), 7 right thigh, 8 torso (at the hip centre). Its rest pose has
// every bone's rotation the identity: the spine straight up, the arms out
// sideways, the legs straight down, so the rest origins are
//   hip centre (0, 0, 0); hips (-+hip.x, 0, 0); knees (-+hip.x, -thigh, 0);
//   shoulders (-+shoulder.x, S, 0); elbows (-+(shoulder.x + upper_arm), S, 0)
// with S the spine length from the hip centre to the shoulder line.
struct Skeleton {
    double hip_x, shoulder_x, spine, upper_arm, forearm, thigh, shin;
};

Skeleton make_skeleton(const Rig &r)
{
    Vec3 p1{0, r.shoulder[0].y, r.shoulder[0].z}, p2{0, r.hip[0].y, r.hip[0].z};
    return {std::fabs(r.hip[0].x), std::fabs(r.shoulder[0].x), length(p1 - p2), r.upper_arm, r.forearm, r.thigh,
            r.shin};
}

Weights bone(int b)
{
    Weights w{};
    w[b] = 1;
    return w;
}

Weights blend(int a, int b)
{
    Weights w{};
    w[a] = 0.5;
    w[b] = 0.5;
    return w;
}

// The arms, hands, legs and boots and, with `torso`, the chest, neck and
// hips.
void rider_parts(const Skeleton &k, Part *jersey, Part *pants, Part *boots, Part *gloves, bool torso)
{
    const double eps = 1e-6;
    for (double side : {-1.0, 1.0}) {
        const int left = side < 0 ? 1 : 0;
        const int forearm_bone = left ? 0 : 1, upper_bone = left ? 2 : 3;
        const int shin_bone = left ? 4 : 5, thigh_bone = left ? 6 : 7;
        const double s = k.shoulder_x, e = s + k.upper_arm, w = e + k.forearm;
        // Each segment takes its bone; the vertices at a joint share both.
        jersey->weights = [=](Vec3 p) {
            double x = std::fabs(p.x);
            if (x > e - eps && x < e + eps)
                return blend(upper_bone, forearm_bone);
            return x < e ? bone(upper_bone) : bone(forearm_bone);
        };
        tube(jersey, {side * (s - 0.06), k.spine, 0}, {side * e, k.spine, 0}, 0.16, 5, kUvPaint);
        tube(jersey, {side * e, k.spine, 0}, {side * (w - 0.14), k.spine, 0}, 0.13, 5, kUvPaint);
        gloves->weights = [=](Vec3) { return bone(forearm_bone); };
        box(gloves, {side > 0 ? w - 0.16 : -(w + 0.12), k.spine - 0.11, -0.09},
            {side > 0 ? w + 0.12 : -(w - 0.16), k.spine + 0.11, 0.09}, kUvDark);

        const double knee = -k.thigh, ankle = -(k.thigh + k.shin);
        pants->weights = [=](Vec3 p) {
            if (p.y > knee - eps && p.y < knee + eps)
                return blend(thigh_bone, shin_bone);
            return p.y > knee ? bone(thigh_bone) : bone(shin_bone);
        };
        tube(pants, {side * k.hip_x, 0.1, 0}, {side * k.hip_x, knee, 0}, 0.21, 6, kUvFrame);
        boots->weights = [=](Vec3) { return bone(shin_bone); };
        tube(boots, {side * k.hip_x, knee, 0}, {side * k.hip_x, ankle + 0.35, 0}, 0.18, 6, kUvEngine);
        box(boots, {side * k.hip_x - 0.16, ankle - 0.05, -0.45}, {side * k.hip_x + 0.16, ankle + 0.4, 0.2},
            kUvEngine);
    }
    if (!torso)
        return;
    jersey->weights = [](Vec3) { return bone(8); };
    box(jersey, {-0.6, 0.1, -0.34}, {0.6, k.spine + 0.2, 0.34}, kUvPaint);  // chest and back
    box(jersey, {-0.17, k.spine + 0.15, -0.17}, {0.17, k.spine + 0.4, 0.17}, kUvPaint);  // neck
    pants->weights = [](Vec3) { return bone(8); };
    box(pants, {-0.48, -0.25, -0.32}, {0.48, 0.35, 0.32}, kUvFrame);  // hips
}

std::string rider_body_model(const Skeleton &k, bool first_person)
{
    Part jersey, pants, boots, gloves;
    jersey.shininess = pants.shininess = 8;
    jersey.specular = pants.specular = 0.1;
    boots.shininess = 24;
    boots.specular = 0.4;
    gloves.shininess = 4;
    gloves.specular = 0.05;
    rider_parts(k, &jersey, &pants, &boots, &gloves, !first_person);
    return skinned_model_text({&jersey, &pants, &boots, &gloves});
}

// The number on the rider's back, on the torso bone.
std::string rider_plate_model(const Skeleton &k)
{
    Part p = plate_part();
    p.weights = [](Vec3) { return bone(8); };
    const double z = 0.35, y0 = k.spine - 0.95, y1 = k.spine - 0.2;
    flat_quad(&p, {-0.4, y0, z}, {0.4, y0, z}, {0.4, y1, z}, {-0.4, y1, z}, {0, 0, 1}, kUvPlate);
    return skinned_model_text({&p});
}

Picture helmet_picture()
{
    Picture pic(64, 64, 3);
    fill(&pic, kUvPaint, [](int x, int y) {
        bool stripe = std::abs(x - 14) < 3 || (y > 18 && y < 22);
        return shade(stripe ? Rgb{210, 30, 30} : Rgb{235, 235, 240}, grain(x, y, 13) / 2);
    });
    fill(&pic, kUvFrame, [](int x, int y) { return shade({235, 235, 240}, grain(x, y, 14)); });
    fill(&pic, kUvEngine, [](int x, int y) { return shade(y < 6 ? Rgb{20, 20, 24} : Rgb{60, 90, 140}, grain(x, y, 15)); });
    fill(&pic, kUvDark, [](int x, int y) { return shade({25, 25, 25}, grain(x, y, 16)); });
    fill(&pic, kUvMetal, [](int x, int y) { return shade({180, 180, 185}, grain(x, y, 17)); });
    fill(&pic, kUvAccent, [](int x, int y) { return shade({210, 30, 30}, grain(x, y, 18)); });
    return pic;
}

// The helmet's specular map: the shell shines, the goggle strap does not.
Picture helmet_specular_picture()
{
    Picture pic(32, 32, 3);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            pic.set(x, y, {60, 60, 60});
    fill(&pic, kUvPaint, [](int x, int y) { return shade({220, 220, 220}, grain(x, y, 19)); });
    fill(&pic, kUvEngine, [](int, int y) { return y < 3 ? Rgb{20, 20, 20} : Rgb{250, 250, 250}; });
    return pic;
}

Picture gear_picture()
{
    Picture pic(64, 64, 3);
    fill(&pic, kUvPaint, [](int x, int y) {  // jersey
        bool band = y % 10 < 2;
        return shade(band ? Rgb{30, 30, 35} : Rgb{230, 230, 235}, grain(x, y, 20));
    });
    fill(&pic, kUvFrame, [](int x, int y) { return shade({45, 50, 60}, grain(x, y, 21) + (x % 7 == 0 ? 10 : 0)); });
    fill(&pic, kUvEngine, [](int x, int y) { return shade(y > 20 ? Rgb{30, 30, 30} : Rgb{220, 220, 225}, grain(x, y, 22)); });
    fill(&pic, kUvDark, [](int x, int y) { return shade({35, 35, 38}, grain(x, y, 23)); });
    fill(&pic, kUvMetal, [](int x, int y) { return shade({150, 150, 155}, grain(x, y, 24)); });
    fill(&pic, kUvAccent, [](int x, int y) { return shade({210, 30, 30}, grain(x, y, 25)); });
    return pic;
}

}  // namespace

bool datagen_generate()
{
    Rig rig;
    if (!catalogue_rig(&rig))
        return false;
    const Skeleton skeleton = make_skeleton(rig);
    bool ok = true;
    for (const auto &entry : catalogue_files()) {
        const std::string &name = entry.first;
        switch (entry.second) {
        case BIKE_FILE_HEAD_MODEL: ok = datagen_add_member_gzip(name, head_model()) && ok; break;
        case BIKE_FILE_BODY_MODEL: ok = datagen_add_member_gzip(name, rider_body_model(skeleton, false)) && ok; break;
        case BIKE_FILE_BODY_FP_MODEL: ok = datagen_add_member_gzip(name, rider_body_model(skeleton, true)) && ok; break;
        case BIKE_FILE_RIDER_PLATE_MODEL: ok = datagen_add_member_gzip(name, rider_plate_model(skeleton)) && ok; break;
        case BIKE_FILE_HELMET_TEXTURE: ok = picture_to_member(name.c_str(), helmet_picture(), "") && ok; break;
        case BIKE_FILE_GEAR_TEXTURE: ok = picture_to_member(name.c_str(), gear_picture(), "") && ok; break;
        default: break;
        }
    }
    ok = picture_to_member("rider_head_spec.png", helmet_specular_picture()) && ok;
    return ok;
}
