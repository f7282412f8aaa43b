#!/usr/bin/env python3
"""somtool view in a real browser: headless Chromium, driven through
chromium-driver by selenium, loads the pages that somtool writes. Screenshots
are compared at the centres of the nodes with colours worked out by hand, and
scripted pointer moves, clicks and keys must show the right node.

    test_view_browser.py SOMTOOL SOMTRAIN EXAMPLES_DIR [--screenshot FILE]

Exits 77 (skipped) with a message when chromium, chromium-driver, selenium or
PIL cannot be found; scripts/install-deps.sh installs them.
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SKIP = 77


def find_browser():
    """Chromium and its driver: the CHROMIUM and CHROMEDRIVER settings, else PATH."""
    browser = os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    driver = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver")
    return browser, driver


try:
    from PIL import Image
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select
except ImportError as error:
    print(f"SKIPPED: the browser test needs python3-selenium and python3-pil ({error})")
    sys.exit(SKIP)

SOMTOOL, SOMTRAIN, EXAMPLES = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)
SCREENSHOT = sys.argv[sys.argv.index("--screenshot") + 1] if "--screenshot" in sys.argv else None

# The colour ramps as somtool draws them (the stops of tools/somtool/colour_ramps.txt).
VIRIDIS_LOW, VIRIDIS_MIDDLE, VIRIDIS_HIGH = (68, 1, 84), (33, 144, 141), (253, 231, 37)
BLUES_LOW, BLUES_MIDDLE, BLUES_HIGH = (247, 251, 255), (107, 174, 214), (8, 48, 107)
FIRST_CATEGORY, SECOND_CATEGORY, NO_CATEGORY = (31, 119, 180), (255, 127, 14), (238, 238, 238)
CANVAS = 640  # CSS pixels on each side of the map's canvas


def start_browser(browser, driver, size="1300,1000"):
    options = webdriver.ChromeOptions()
    options.binary_location = browser
    arguments = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--force-color-profile=srgb", "--window-size=" + size,
                 "--user-data-dir=" + tempfile.mkdtemp(prefix="somtool-view-browser-")]
    # The sandbox cannot start as root (CI containers); users keep it.
    if os.geteuid() == 0:
        arguments.append("--no-sandbox")
    for argument in arguments:
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(driver), options=options)


def run(arguments, directory):
    result = subprocess.run(arguments, cwd=directory, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"{arguments} failed: {result.stderr}")
    return result


class MapView(unittest.TestCase):
    """One 2 x 2 map of one component, weights 0, 1 / 2, 5. Its U-matrix is
    (|0-1| + |0-2|)/2 = 1.5, (|1-0| + |1-5|)/2 = 2.5 / (|2-0| + |2-5|)/2 = 2.5,
    (|5-1| + |5-2|)/2 = 3.5: the ramp's low end, its middle twice, its high end.
    Records 0.1 and -1 fall on node (0, 0), 2.2 on (1, 0), 4 on (1, 1)."""

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="somtool-view-")
        cls.write("param.dat", "".join(f"p\n{v}\n" for v in (1, 1, 1, 100, 1, 10, 0)))
        cls.write("weight.final", "2 2\n0 0\n0\n0 1\n1\n1 0\n2\n1 1\n5\n")
        cls.write("d.dat", "r0\ncat\n0.1\nr1\ncat\n-1\nr2\ndog\n2.2\n<b>r3</b>\n\n4\n")
        cls.write("c.csv", "row,col,cluster\n0,0,0\n0,1,0\n1,0,1\n1,1,1\n")
        run([SOMTOOL, "view", "-o", "map.html", "--clusters", "c.csv", "d.dat"], cls.directory)
        run([SOMTOOL, "view", "-o", "bare.html"], cls.directory)
        # The component scaled from a column of offset 10 and factor 2:
        # weights 0, 1 / 2, 5 stand for 10, 12 / 14, 20 of the table.
        cls.write("columns.csv", "component,name,scale,offset,factor\n0,height,zscore,10,2\n")
        run([SOMTOOL, "view", "-o", "named.html", "--columns", "columns.csv"], cls.directory)
        # Three components: red (1, 0, 0) beside (0, 0.5, 1), within 0..1 so
        # shown as they are; and the same doubled, stretched over each
        # component's range: (2, 0, 0) full red, (0, 1, 2) full green and blue.
        cls.write("rgb.dat", "".join(f"p\n{v}\n" for v in (3, 3, 1, 100, 1, 10, 0)))
        cls.write("rgb.map", "1 2\n0 0\n1 0 0\n0 1\n0 0.5 1\n")
        cls.write("wide.map", "1 2\n0 0\n2 0 0\n0 1\n0 1 2\n")
        run([SOMTOOL, "view", "--param", "rgb.dat", "--map", "rgb.map", "-o", "rgb.html"], cls.directory)
        run([SOMTOOL, "view", "--param", "rgb.dat", "--map", "wide.map", "-o", "wide.html"], cls.directory)
        # The map of weight.final on a hexagonal grid, the odd row half a
        # node to the right; clusters 0 1 / 0 1.
        cls.write("hex.map", "2 2 hexagonal\n0 0\n0\n0 1\n1\n1 0\n2\n1 1\n5\n")
        cls.write("hc.csv", "row,col,cluster\n0,0,0\n0,1,1\n1,0,0\n1,1,1\n")
        run([SOMTOOL, "view", "--map", "hex.map", "--clusters", "hc.csv", "-o", "hex.html"], cls.directory)
        cls.driver = start_browser(*find_browser())

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.directory, ignore_errors=True)

    @classmethod
    def write(cls, name, text):
        with open(os.path.join(cls.directory, name), "w") as file:
            file.write(text)

    def load(self, name):
        self.driver.get("file://" + os.path.join(self.directory, name))
        self.assertEqual(self.driver.execute_script("return document.body.dataset.ready"), "true")
        errors = [entry for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [])
        canvas = self.driver.find_element(By.ID, "map")
        box = self.driver.execute_script(
            "const b = arguments[0].getBoundingClientRect();"
            "return [b.left + arguments[0].clientLeft, b.top + arguments[0].clientTop];", canvas)
        self.left, self.top = box
        return canvas

    def screenshot(self):
        return Image.open(io.BytesIO(self.driver.get_screenshot_as_png())).convert("RGB")

    # At the start the 2 x 2 map fills the square canvas: cells of 320
    # pixels. A quarter of the way into a cell is clear of the values written
    # at its centre and of the frame of the selected node.
    def inside(self, i, j):
        return int(self.left + 320 * j + 80), int(self.top + 320 * i + 80)

    def assertColour(self, picture, point, colour):
        got = picture.getpixel(point)
        self.assertTrue(all(abs(a - b) <= 1 for a, b in zip(got, colour)), f"{got} at {point}, expected {colour}")

    def point_at(self, x, y, click=False):
        actions = ActionBuilder(self.driver)
        actions.pointer_action.move_to_location(int(x), int(y))
        if click:
            actions.pointer_action.click()
        actions.perform()

    def details(self):
        return self.driver.find_element(By.ID, "details").text

    def test_u_matrix_colours_at_the_node_centres(self):
        self.load("map.html")
        picture = self.screenshot()
        self.assertColour(picture, self.inside(0, 0), VIRIDIS_LOW)
        self.assertColour(picture, self.inside(0, 1), VIRIDIS_MIDDLE)
        self.assertColour(picture, self.inside(1, 0), VIRIDIS_MIDDLE)
        self.assertColour(picture, self.inside(1, 1), VIRIDIS_HIGH)

    def test_cluster_border_between_the_rows(self):
        # Clusters 0 0 / 1 1: a black line three pixels high across the map
        # with its white core on the first pixel row of row 1; none between
        # the columns.
        self.load("map.html")
        picture = self.screenshot()
        x, y = self.inside(1, 1)[0], int(self.top + 320)
        self.assertColour(picture, (x, y), (255, 255, 255))
        self.assertColour(picture, (x, y - 1), (0, 0, 0))
        self.assertColour(picture, (x, y + 1), (0, 0, 0))
        self.assertColour(picture, (x, y - 2), VIRIDIS_MIDDLE)
        self.assertColour(picture, (x, y + 2), VIRIDIS_HIGH)
        self.assertColour(picture, (int(self.left + 320), self.inside(1, 1)[1]), VIRIDIS_HIGH)
        # Unchecking the borders takes the line away.
        self.driver.find_element(By.ID, "borders").click()
        self.assertColour(self.screenshot(), (x, y), VIRIDIS_HIGH)

    def test_hover_shows_the_node_under_the_pointer(self):
        self.load("map.html")
        self.point_at(*self.inside(1, 0))
        text = self.details()
        self.assertIn("Node (row 1, column 0)", text)
        self.assertIn("U-matrix 2.5", text)
        self.assertIn("hits 1", text)
        self.assertIn("cluster 1", text)
        self.assertIn("component 0 2", text)
        self.assertIn("dog 1", text)
        self.assertIn("d.dat 2: r2 · dog", text)
        self.point_at(*self.inside(0, 0))
        text = self.details()
        self.assertIn("Node (row 0, column 0)", text)
        self.assertIn("hits 2", text)
        self.assertIn("cat 2", text)
        self.assertIn("d.dat 0: r0 · cat", text)
        self.assertIn("d.dat 1: r1 · cat", text)
        self.point_at(*self.inside(0, 1))
        self.assertIn("No record won", self.details())
        # Header lines are text, never markup.
        self.point_at(*self.inside(1, 1))
        self.assertIn("d.dat 3: <b>r3</b>", self.details())
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "#details b"), [])

    def test_click_keeps_a_node_and_keys_move_and_switch(self):
        canvas = self.load("map.html")
        self.point_at(*self.inside(1, 1), click=True)
        self.point_at(self.left + CANVAS + 200, self.top + 10)  # off the map: the kept node shows
        self.assertIn("Node (row 1, column 1)", self.details())
        canvas.send_keys(Keys.ARROW_LEFT)
        self.assertIn("Node (row 1, column 0)", self.details())
        canvas.send_keys(Keys.ARROW_UP)
        self.assertIn("Node (row 0, column 0)", self.details())
        # h: the hits, 2, 0 / 1, 1 on a scale from 0 to 2.
        canvas.send_keys("h")
        self.assertEqual(Select(self.driver.find_element(By.ID, "layer")).first_selected_option.text, "hits")
        picture = self.screenshot()
        self.assertColour(picture, self.inside(0, 0), BLUES_HIGH)
        self.assertColour(picture, self.inside(0, 1), BLUES_LOW)
        self.assertColour(picture, self.inside(1, 0), BLUES_MIDDLE)
        # l: the majority labels, cat (the first label) on (0, 0), dog on
        # (1, 0); (1, 1) won a record without a label, (0, 1) none.
        canvas.send_keys("l")
        picture = self.screenshot()
        self.assertColour(picture, self.inside(0, 0), FIRST_CATEGORY)
        self.assertColour(picture, self.inside(1, 0), SECOND_CATEGORY)
        self.assertColour(picture, self.inside(0, 1), NO_CATEGORY)
        self.assertColour(picture, self.inside(1, 1), NO_CATEGORY)
        # ]: the next view after labels is the clusters; [ twice back to hits.
        canvas.send_keys("]")
        self.assertColour(self.screenshot(), self.inside(1, 1), SECOND_CATEGORY)
        canvas.send_keys("[[")
        self.assertColour(self.screenshot(), self.inside(0, 0), BLUES_HIGH)

    def test_zoom_keeps_the_selected_node_in_place(self):
        canvas = self.load("map.html")
        self.point_at(*self.inside(1, 1), click=True)
        # + zooms by 1.5 about the centre of node (1, 1), canvas point
        # (480, 480): cells of 480 pixels, node (1, 1) from 240 to 720.
        canvas.send_keys("+")
        picture = self.screenshot()
        self.assertColour(picture, (int(self.left + 250), int(self.top + 250)), VIRIDIS_HIGH)
        self.assertColour(picture, (int(self.left + 230), int(self.top + 250)), VIRIDIS_MIDDLE)
        canvas.send_keys("0")
        self.assertColour(self.screenshot(), (int(self.left + 250), int(self.top + 250)), VIRIDIS_LOW)

    def test_hexagonal_map_in_hexagons(self):
        # Neighbours: 0: 1 2; 1: 0 2 3; 2: 0 1 3; 3: 1 2. U-matrix 1.5,
        # (1 + 1 + 4) / 3 = 2 / (2 + 1 + 3) / 3 = 2, (3 + 4) / 2 = 3.5. The
        # map spans 2.5 cells across and sqrt(3)/2 + 2/sqrt(3) down: cells
        # of 640 / 2.5 = 256 pixels, the map centred on the canvas. Centres,
        # in cells: (0.5, 1/sqrt 3), (1.5, 1/sqrt 3) / (1, 1/sqrt 3 +
        # sqrt(3)/2), (2, the same).
        self.load("hex.html")
        root3 = 3 ** 0.5
        height = root3 / 2 + 2 / root3

        def centre(i, j):
            x = j + (1.0 if i == 1 else 0.5)
            y = 1 / root3 + i * root3 / 2
            return int(self.left + 320 + (x - 1.25) * 256), int(self.top + 320 + (y - height / 2) * 256)

        picture = self.screenshot()
        # A little off the centre, clear of the selected node's frame.
        shifted = lambda point: (point[0] + 40, point[1] + 20)
        self.assertColour(picture, shifted(centre(0, 0)), VIRIDIS_LOW)
        self.assertColour(picture, shifted(centre(1, 1)), VIRIDIS_HIGH)
        # Left of the odd row's first hexagon, where a square map has a cell.
        x, y = centre(1, 0)
        self.assertColour(picture, (x - 150, y), (255, 255, 255))
        # The side between nodes 0 and 1 (clusters 0 and 1) is a border;
        # between nodes 0 and 2 (both cluster 0) there is none.
        between01 = picture.getpixel(((centre(0, 0)[0] + centre(0, 1)[0]) // 2, centre(0, 0)[1]))
        self.assertIn(between01, [(0, 0, 0), (255, 255, 255)])
        self.point_at(*centre(1, 0))
        text = self.details()
        self.assertIn("Node (row 1, column 0)", text)
        self.assertIn("U-matrix 2", text)
        self.point_at(*centre(0, 1))
        self.assertIn("Node (row 0, column 1)", self.details())
        self.point_at(x - 150, y)  # outside every cell: the selected node's details
        self.assertIn("Node (row 0, column 0)", self.details())

    def test_page_without_data(self):
        # Without data files: the U-matrix and the plane, no hits or labels.
        self.load("bare.html")
        options = [o.text for o in Select(self.driver.find_element(By.ID, "layer")).options]
        self.assertEqual(options, ["U-matrix", "component: component 0"])
        self.point_at(*self.inside(1, 1))
        text = self.details()
        self.assertIn("U-matrix 3.5", text)
        self.assertNotIn("hits", text)
        self.assertColour(self.screenshot(), self.inside(0, 1), VIRIDIS_MIDDLE)


    def test_names_and_original_units_from_the_columns_file(self):
        self.load("named.html")
        options = [o.text for o in Select(self.driver.find_element(By.ID, "layer")).options]
        self.assertEqual(options, ["U-matrix", "component: height"])
        self.point_at(*self.inside(1, 0))
        text = self.details()
        self.assertIn("Weights (original units)", text)
        self.assertIn("height 14", text)
        self.assertIn("U-matrix 2.5", text)  # the map's own distances
        # The plane of height: 10, 12 / 14, 20 from low to high, so 14 lies
        # 0.4 along the ramp: position 3.2 of its nine stops, 0.2 of the way
        # from (44, 113, 142) to (33, 144, 141): 44 * 0.8 + 33 * 0.2 = 41.8,
        # 113 * 0.8 + 144 * 0.2 = 119.2, 142 * 0.8 + 141 * 0.2 = 141.8.
        self.driver.find_element(By.ID, "map").send_keys("]")
        self.assertColour(self.screenshot(), self.inside(1, 0), (42, 119, 142))


    def test_first_three_components_as_colours(self):
        # The 1 x 2 map fills the canvas's width: cells of 320 pixels, the
        # map's row from 160 to 480.
        for page, right in (("rgb.html", (0, 128, 255)), ("wide.html", (0, 255, 255))):
            canvas = self.load(page)
            canvas.send_keys("r")
            picture = self.screenshot()
            self.assertColour(picture, (int(self.left + 80), int(self.top + 240)), (255, 0, 0))
            self.assertColour(picture, (int(self.left + 400), int(self.top + 240)), right)
            self.assertIn("red: component 0", self.driver.find_element(By.ID, "legend").text)


class ExampleView(unittest.TestCase):
    """The bundled colours, trained, clustered and shown; the screenshot is
    the README's picture of the view."""

    def test_trained_colour_map(self):
        directory = tempfile.mkdtemp(prefix="somtool-view-example-")
        try:
            for name in ("param.dat", "colors.dat", "initial.map"):
                shutil.copy(os.path.join(EXAMPLES, name), directory)
            with open(os.path.join(directory, "initial.map")) as initial:
                subprocess.run([SOMTRAIN, "colors.dat"], cwd=directory, stdin=initial, check=True)
            run([SOMTOOL, "cluster", "--k", "auto", "-o", "clusters.csv"], directory)
            run([SOMTOOL, "view", "--clusters", "clusters.csv", "-o", "colors.html", "colors.dat"], directory)
            driver = start_browser(*find_browser(), size="1120,1000")
            try:
                driver.get("file://" + os.path.join(directory, "colors.html"))
                self.assertEqual(driver.execute_script("return document.body.dataset.ready"), "true")
                canvas = driver.find_element(By.ID, "map")
                left, top = driver.execute_script(
                    "const b = arguments[0].getBoundingClientRect(); return [b.left, b.top];", canvas)
                canvas.send_keys("r")
                # The 12 x 12 map in cells of 640 / 12 pixels; point at node (0, 0).
                actions = ActionBuilder(driver)
                actions.pointer_action.move_to_location(int(left + 26), int(top + 26))
                actions.perform()
                text = driver.find_element(By.ID, "details").text
                self.assertIn("Node (row 0, column 0)", text)
                self.assertIn("component 2", text)
                self.assertEqual([e for e in driver.get_log("browser") if e["level"] == "SEVERE"], [])
                if SCREENSHOT:
                    picture = Image.open(io.BytesIO(driver.get_screenshot_as_png())).convert("RGB")
                    picture.crop((0, 0, 1120, 790)).save(SCREENSHOT)
            finally:
                driver.quit()
        finally:
            shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    browser, driver = find_browser()
    if not browser or not driver or not os.path.exists(browser) or not os.path.exists(driver):
        print(f"SKIPPED: the browser test needs chromium and chromium-driver (found {browser!r}, {driver!r}); "
              "scripts/install-deps.sh installs them")
        sys.exit(SKIP)
    if SOMTOOL is None:
        print(__doc__)
        sys.exit(2)
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)
